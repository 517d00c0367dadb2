#pragma once
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "capi/CallbackHost.h"
#include "capi/LastError.h"
#include "platform/Error.h"
#include "vantor/vantor.h"

namespace vantor::capi {

// What every C handle has: its host, its last error, the text it hands out, and the guard against a
// second operation of the same handle from inside one of its callbacks.
class Handle {
public:
    CallbackHost host;
    LastError error;
    // The string a function returned last; valid until the next call with the handle.
    std::string text;
    // The handle's window, where a host asked for one; it goes with the handle.
    std::shared_ptr<void> window;

    // Runs one operation with the handle's host in place. op returns true when it succeeded; kept is
    // the error the control kept for its failure report, if any. No exception leaves here.
    template <typename Op, typename Kept>
    int run(const char* source, Op&& op, Kept&& kept) {
        if (busy_) return VANTOR_BUSY;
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

private:
    bool busy_ = false;
};

}  // namespace vantor::capi
