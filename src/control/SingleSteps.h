#pragma once
#include <string>

namespace vantor {

class PylonX;

// The steps a host can drive one by one: each forwards to the current protocol object and turns a
// failure into the error report box and a False or empty result. GetScannerID_6208 alone talks to
// the scanner directly.
class SingleSteps {
public:
    explicit SingleSteps(PylonX& control) : c_(control) {}
    ~SingleSteps();
    SingleSteps(const SingleSteps&) = delete;
    SingleSteps& operator=(const SingleSteps&) = delete;

    bool EnterFlashModeEx3(bool bFlashCoProcessor, bool bFlashCoProcessorDirect, std::string strBootStringName);
    bool ExitFlashMode();
    bool TestScannerComm();
    std::string GetScannerID();
    std::string GetScannerBaseNumber();
    bool EraseSoftware();
    bool DownloadSoftware();
    bool DownloadTable();
    std::string GetScannerID_6208();

private:
    std::string bootStringFor(bool bFlashCoProcessor, bool bFlashCoProcessorDirect, const std::string& name);

    PylonX& c_;
};

}  // namespace vantor
