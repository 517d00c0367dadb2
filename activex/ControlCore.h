#pragma once
#include <windows.h>
#include <oaidl.h>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ComError.h"
#include "ControlHost.h"
#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "ui/StepWindow.h"

namespace vantor::activex {

// What both controls share beneath their COM interfaces: the host of their operations, the module-wide
// variables of the thread that made them (the apartment's, so a PylonX and a QuvexSiLabs on one form
// share the current model as they always have), the guard against re-entering an operation from one of
// its own events, and the latest failure for the host to read. The embedding and persistence parts ask
// the control through the virtual members for what differs between the two.
class ControlCore {
public:
    explicit ControlCore(REFIID automation) : module_(currentModule()), iid_(automation) {}
    virtual ~ControlCore() = default;

    ControlHost host;
    // The error behind the latest failure: raised to the host, or reported in a box and a False result.
    std::optional<Error> lastError;

    // One operation that changes the control or talks to the scanner: refused (error 5, busy) while
    // another runs, e.g. from inside one of the control's events; errors go to the host as HRESULTs.
    // A refused call leaves the last error alone: it belongs to the operation that is running.
    template <typename F>
    HRESULT operation(const char* source, F&& f) {
        if (busy_) return ComError::raise(Error(kInvalidCall, source, ComError::kBusy), iid_);
        Hold hold(*this);
        busy_ = true;
        lastError.reset();
        HRESULT hr = within(source, f);
        busy_ = false;
        return hr;
    }
    // A read (or a setting that nothing running depends on): allowed at any time, also from an event.
    template <typename F>
    HRESULT reading(const char* source, F&& f) {
        return within(source, f);
    }

    // Which of the two a call is, where one helper serves both.
    enum class Access { Operation, Reading };
    template <typename F>
    HRESULT guarded(Access access, const char* source, F&& f) {
        return access == Access::Operation ? operation(source, f) : reading(source, f);
    }

    bool busy() const { return busy_; }

    // The control kept alive for the length of a call or an event: the control pumps the host's
    // messages meanwhile, and a form closed there, or a sink that lets go inside an event, must not
    // free it under the running operation. Held references are counted, so that the control can tell
    // when nobody but its own running calls holds it any more. Never made in the destructor.
    class Hold {
    public:
        explicit Hold(ControlCore& c) : core_(c) {
            core_.automation()->AddRef();
            ++core_.holds_;
        }
        ~Hold() {
            --core_.holds_;
            core_.automation()->Release();  // may free the control: nothing may follow
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        ControlCore& core_;
    };

    // Called by Release with the references left while some remain: when only the control's own
    // running calls hold it, its host has let go mid-operation, and a running flash is asked to stop
    // at its next chance; the control goes once the call returns.
    void released(LONG left) {
        if (left == holds_ && busy_ && !abandoned_) {
            abandoned_ = true;
            abandon();
        }
    }

    // The control's own automation interface (not AddRef'ed).
    virtual IDispatch* automation() = 0;
    // The control's step display as a child of parent.
    virtual std::shared_ptr<ui::StepWindow> makeDisplay(HWND parent, int x, int y) = 0;
    // The properties saved with a form, by name, in the order they are restored.
    virtual const std::vector<const wchar_t*>& savedProperties() const = 0;

protected:
    REFIID automationIid() const { return iid_; }
    // What a control does when its host lets go of it mid-operation.
    virtual void abandon() {}

private:
    template <typename F>
    HRESULT within(const char* source, F& f) {
        try {
            ModuleScope scope(module_);
            ControlHost::Installed installed(host);
            f();
            return S_OK;
        } catch (const Error& e) {
            lastError = e;
            return ComError::raise(e, iid_);
        } catch (const std::bad_alloc&) {
            lastError = Error(7, source, "Out of memory");
            return E_OUTOFMEMORY;
        } catch (const std::exception& e) {
            lastError = Error(kInvalidCall, source, e.what());
            return ComError::raise(*lastError, iid_);
        }
    }

    std::shared_ptr<ModuleState> module_;
    IID iid_;
    bool busy_ = false;
    LONG holds_ = 0;
    bool abandoned_ = false;
};

}  // namespace vantor::activex
