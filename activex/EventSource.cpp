/*
 * Gives a control one connection point for its event interface. Advise stores each sink's
 * IDispatch under an increasing cookie, and fire calls Invoke on every connected sink with the
 * event's arguments. FindConnectionPoint answers only for that interface, and EnumConnectionPoints
 * hands out an enumerator over the single point. Sink references still held when the source is
 * destroyed are released then.
 */
#include "EventSource.h"

#include <olectl.h>

#include <algorithm>

namespace vantor::activex {

namespace {

// The one-point enumerator that EnumConnectionPoints hands out; it holds a reference on the point.
class PointEnum : public IEnumConnectionPoints {
public:
    explicit PointEnum(IConnectionPoint* p) : point_(p) { point_->AddRef(); }
    virtual ~PointEnum() { point_->Release(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumConnectionPoints) {
            *out = static_cast<IEnumConnectionPoints*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        ULONG n = 0;
        // Only position 0 yields the point; after it, or for a count of 0, nothing is returned.
        // S_OK means exactly count were fetched, so Next(2) from the start gives one point and
        // S_FALSE.
        if (count > 0 && pos_ == 0) {
            out[0] = point_;
            point_->AddRef();
            n = 1;
            pos_ = 1;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        // The position stops at 1: Skip(3) from 0 leaves 1 and returns S_OK, while Skip(0) returns
        // S_FALSE.
        pos_ = std::min<ULONG>(1, pos_ + count);
        return pos_ == 1 && count > 0 ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        pos_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** out) override {
        if (!out) return E_POINTER;
        auto* e = new (std::nothrow) PointEnum(point_);
        if (!e) return E_OUTOFMEMORY;
        // The copy starts where this one stands and holds its own reference on the point.
        e->pos_ = pos_;
        *out = e;
        return S_OK;
    }

private:
    IConnectionPoint* point_;
    LONG refs_ = 1;
    ULONG pos_ = 0;
};

}  // namespace

EventSource::~EventSource() {
    // Sinks still connected at destruction lose the reference Advise took on them.
    for (auto& s : point_.sinks) s.second->Release();
}

HRESULT EventSource::EnumConnectionPoints(IEnumConnectionPoints** e) {
    if (!e) return E_POINTER;
    *e = new (std::nothrow) PointEnum(&point_);
    return *e ? S_OK : E_OUTOFMEMORY;
}

HRESULT EventSource::FindConnectionPoint(REFIID iid, IConnectionPoint** cp) {
    if (!cp) return E_POINTER;
    IID mine{};
    // The point's own interface is compared, so only the control's event IID finds it; the point
    // is then returned with an added reference.
    point_.GetConnectionInterface(&mine);
    if (iid != mine) {
        *cp = nullptr;
        return CONNECT_E_NOCONNECTION;
    }
    *cp = &point_;
    point_.AddRef();
    return S_OK;
}

void EventSource::fire(DISPID id, std::vector<VARIANT> args) {
    if (point_.sinks.empty()) return;
    // IDispatch::Invoke takes its arguments last first, so args given in declaration order are
    // reversed.
    std::reverse(args.begin(), args.end());
    // A handler may disconnect (or connect) sinks: the call goes to those connected when it began.
    std::vector<IDispatch*> sinks;
    // Each snapshot sink gets its own reference, so it stays valid even if an earlier handler
    // unadvises it.
    for (auto& s : point_.sinks) {
        s.second->AddRef();
        sinks.push_back(s.second);
    }
    for (IDispatch* sink : sinks) {
        DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO info{};
        // A sink's result and failure are ignored and the event goes on to the next sink; the
        // result and exception strings it filled are freed.
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &info, nullptr);
        VariantClear(&result);
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        sink->Release();
    }
}

HRESULT EventSource::Point::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT EventSource::Point::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
}

HRESULT EventSource::Point::GetConnectionPointContainer(IConnectionPointContainer** c) {
    if (!c) return E_POINTER;
    *c = container_;
    container_->AddRef();
    return S_OK;
}

HRESULT EventSource::Point::Advise(IUnknown* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    *cookie = 0;
    IDispatch* d = nullptr;
    // The event interface itself, or plain IDispatch: a late-bound sink knows only the latter.
    if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&d))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d))))
        return CONNECT_E_CANNOTCONNECT;
    // The reference from QueryInterface is kept until Unadvise or destruction; cookies come from
    // next_ in increasing order, so each connection gets its own.
    sinks.emplace_back(next_, d);
    *cookie = next_++;
    return S_OK;
}

HRESULT EventSource::Point::Unadvise(DWORD cookie) {
    // An unknown or already removed cookie gives CONNECT_E_NOCONNECTION.
    auto it = std::find_if(sinks.begin(), sinks.end(), [cookie](const auto& s) { return s.first == cookie; });
    if (it == sinks.end()) return CONNECT_E_NOCONNECTION;
    IDispatch* d = it->second;
    // Erasing before Release leaves the list consistent if releasing the sink runs code that
    // reaches this point.
    sinks.erase(it);
    d->Release();
    return S_OK;
}

HRESULT EventSource::Point::EnumConnections(IEnumConnections** e) {
    // Connections cannot be enumerated; the out pointer is still cleared for callers that read it.
    if (e) *e = nullptr;
    return E_NOTIMPL;
}

}  // namespace vantor::activex
