/*
 * Declares the COM object behind IQuvexSiLabs, built on ComControl with QuvexSiLabs as the wrapped
 * library type. Unlike the PylonX control it implements no callback interface of its own, so it
 * only forwards calls and supplies the ControlCore hooks makeDisplay and savedProperties. The
 * constructor and destructor are private, so create is the way the object comes into being.
 */
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "ComControl.h"
#include "VantorTypeLib.h"
#include "silabs/QuvexSiLabs.h"

namespace vantor::activex {

// The SiLabs coprocessor control as an ActiveX control: every member of IQuvexSiLabs forwards to
// the library's QuvexSiLabs. It has no progress events of its own; its event interface carries the
// boxes and questions of a control that is not Interactive.
class SiLabsControl final : public ComControl<IQuvexSiLabs, IID_IQuvexSiLabs, QuvexSiLabs> {
public:
    // Allocates the object and hands out the interface that iid asks for through out.
    static HRESULT create(REFIID iid, void** out);

    HRESULT STDMETHODCALLTYPE get_InternalMode(VARIANT_BOOL* v) override;
    HRESULT STDMETHODCALLTYPE put_InternalMode(VARIANT_BOOL v) override;
    HRESULT STDMETHODCALLTYPE get_UserMode(VARIANT_BOOL* v) override;
    HRESULT STDMETHODCALLTYPE put_UserMode(VARIANT_BOOL v) override;
    HRESULT STDMETHODCALLTYPE put_ScannerModel(LONG intScanner) override;
    HRESULT STDMETHODCALLTYPE get_ScannerModel(LONG* v) override;
    // ComPort is a SHORT here, where IPylonX uses LONG.
    HRESULT STDMETHODCALLTYPE get_ComPort(SHORT* v) override;
    HRESULT STDMETHODCALLTYPE put_ComPort(SHORT New_ComPort) override;
    HRESULT STDMETHODCALLTYPE WriteBytes(LONG ToWrite, LONG NumBytes) override;
    HRESULT STDMETHODCALLTYPE WriteBytesWithDelay(LONG ToWrite, LONG NumBytes) override;
    HRESULT STDMETHODCALLTYPE FlashScannerEx2(VARIANT_BOOL co, BSTR boot, VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE FlashScannerEx3(VARIANT_BOOL co, BSTR boot, SHORT bytes, VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE DownloadSoftware(VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE VerifyFileEx2(BSTR file, VARIANT_BOOL co, BSTR id, VARIANT_BOOL* save,
                                            VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE Verify(BSTR file, VARIANT_BOOL* r) override;
    HRESULT STDMETHODCALLTYPE OldVerify(BSTR file) override;
    HRESULT STDMETHODCALLTYPE GetByte(LONG lngAddress, BYTE* r) override;
    HRESULT STDMETHODCALLTYPE get_BootFlashBaudRate(LONG* v) override;
    HRESULT STDMETHODCALLTYPE put_BootFlashBaudRate(LONG lNewValue) override;
    HRESULT STDMETHODCALLTYPE get_FileSize(LONG* v) override;
    HRESULT STDMETHODCALLTYPE get_OutputFolder(BSTR* v) override;
    HRESULT STDMETHODCALLTYPE put_OutputFolder(BSTR v) override;

    // Builds the step window drawn inside parent at x, y; its callback reads control_ each time it
    // draws.
    std::shared_ptr<ui::StepWindow> makeDisplay(HWND parent, int x, int y) override;
    const std::vector<const wchar_t*>& savedProperties() const override;

private:
    SiLabsControl();
    // Releases the display before control_, since the display reads from it.
    ~SiLabsControl() override;
};

}  // namespace vantor::activex
