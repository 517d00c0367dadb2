#pragma once
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "capi/CallbackHost.h"
#include "capi/LastError.h"
#include "comm/clsComm.h"
#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "vantor/vantor.h"

namespace vantor {
class SerialPort;
}

namespace vantor::capi {

// What every C handle has: its host, its last error, the text it hands out, the guard against a
// second operation of the same handle from inside one of its callbacks, the module-wide variables of
// the thread that made it, and its serial port.
class Handle {
public:
    using CommFactory = std::function<std::shared_ptr<clsComm>()>;

    CallbackHost host;
    LastError error;
    // The string a function returned last; valid until the next call with the handle.
    std::string text;
    // The handle's window, where a host asked for one; it goes with the handle.
    std::shared_ptr<void> window;
    // The port as the host named it: a device path or a port number as text.
    std::string port;

    // Runs one operation with the handle's host and module variables in place, on whichever thread
    // calls. op returns true when it succeeded; kept is the error the control kept for its failure
    // report, if any. No exception leaves here.
    template <typename Op, typename Kept>
    int run(const char* source, Op&& op, Kept&& kept) {
        if (busy_) return VANTOR_BUSY;
        std::optional<ModuleScope> scope;
        try {
            scope.emplace(module_);
        } catch (const Error& e) {
            error.set(e);
            return VANTOR_BUSY;
        }
        busy_ = true;
        error.clear();
        host.forget();
        CallbackHost::Installed installed(host);
        int status = VANTOR_FAILED;
        try {
            if (op())
                status = VANTOR_OK;
            else
                error.setFailure(kept(), source, host.lastText());
        } catch (const Error& e) {
            error.set(e);
        } catch (const std::bad_alloc&) {
            error.set(7, source, "Out of memory");
        } catch (const std::exception& e) {
            error.set(VANTOR_ERROR_NOT_DONE, source, e.what());
        }
        busy_ = false;
        return status;
    }

    // A property read that needs the handle's module variables; fallback when another thread's
    // operation holds them.
    template <typename Get, typename T>
    T peek(Get&& get, T fallback) const {
        try {
            ModuleScope scope(module_);
            return get();
        } catch (const Error&) {
            return fallback;
        }
    }

    // An argument the call cannot take: nothing runs, the error says why.
    int invalid(const char* source, const std::string& why) {
        if (busy_) return VANTOR_BUSY;
        error.set(kInvalidCall, source, why);
        return VANTOR_INVALID;
    }

    bool busy() const { return busy_; }

    // A port named by number rather than by device path (as the vantor command tells them apart).
    static bool isPortNumber(const std::string& s) {
        return !s.empty() && s.size() < 7 && s.find_first_not_of("0123456789") == std::string::npos;
    }

protected:
    Handle() : module_(currentModule()) {}

    // The serial object a control is made with: the one a test gives, else the platform's serial port,
    // which setPort names by device path.
    CommFactory serialFactory(CommFactory given);
    // A port number goes to the control's ComPort; a device path to the serial port itself.
    void setPortOf(const std::string& value, const std::function<void(int32_t)>& setComPort);

    // Makes or destroys the control with the handle's host and module variables in place.
    template <typename Make>
    void within(Make&& make) {
        ModuleScope scope(module_);
        CallbackHost::Installed installed(host);
        make();
    }

private:
    // Read by calls from other threads (a destroy, a call on a handed-over handle) while it runs.
    std::atomic<bool> busy_{false};
    std::shared_ptr<ModuleState> module_;
    std::shared_ptr<SerialPort> serial_;
};

}  // namespace vantor::capi
