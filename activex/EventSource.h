#pragma once
#include <windows.h>
#include <ocidl.h>

#include <utility>
#include <vector>

namespace vantor::activex {

// The control's outgoing events: one connection point for its event interface, whose sinks are called
// through IDispatch::Invoke by dispatch identifier (as Visual Basic, VBA and the script engines sink
// events). The connection point lives inside the control and counts its references on it.
class EventSource : public IConnectionPointContainer {
public:
    EventSource(IUnknown* outer, REFIID events) : point_(outer, this, events) {}
    virtual ~EventSource();

    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** e) override;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** cp) override;

    // Calls every connected sink; args are in the order the event declares them (they are reversed
    // here, as DISPPARAMS wants them). Sinks that fail are skipped: one host's handler cannot stop
    // the control or another host's handler.
    void fire(DISPID id, std::vector<VARIANT> args = {});
    bool connected() const { return !point_.sinks.empty(); }

private:
    class Point : public IConnectionPoint {
    public:
        Point(IUnknown* outer, IConnectionPointContainer* container, REFIID iid)
            : outer_(outer), container_(container), iid_(iid) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
        ULONG STDMETHODCALLTYPE AddRef() override { return outer_->AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return outer_->Release(); }
        HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
        HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** c) override;
        HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
        HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
        HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** e) override;

        std::vector<std::pair<DWORD, IDispatch*>> sinks;

    private:
        IUnknown* outer_;
        IConnectionPointContainer* container_;
        IID iid_;
        DWORD next_ = 1;
    };
    Point point_;
};

}  // namespace vantor::activex
