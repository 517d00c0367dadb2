#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "control/PylonXEvents.h"
#include "control/StepDisplay.h"
#include "control/clsEventProxy.h"

namespace vantor {

class clsComm;
class clsScanner;
class Error;

// The flash control that a host places on its window. Protocol errors never reach the host through
// the public operations: they end in an error report box and a False or empty result.
class PylonX : private clsEventProxy::Listener {
public:
    using CommFactory = std::function<std::shared_ptr<clsComm>()>;

    // The serial object comes from makeComm; by default the POSIX serial port.
    explicit PylonX(CommFactory makeComm = {});
    ~PylonX() override;
    PylonX(const PylonX&) = delete;
    PylonX& operator=(const PylonX&) = delete;

    void setEvents(PylonXEvents* events) { events_ = events; }

    int32_t ScannerModel() const;
    void setScannerModel(int32_t value);
    int32_t ComPort() const;
    void setComPort(int64_t value);
    bool UserMode() const { return userMode_; }
    void setUserMode(bool v) { userMode_ = v; }
    bool InternalMode() const { return internalMode_; }
    void setInternalMode(bool v) { internalMode_ = v; }
    bool EraseAll() const { return eraseAll_; }
    void setEraseAll(bool v) { eraseAll_ = v; }
    int32_t FileSize();
    int32_t BootFlashBaudRate() const;
    void setBootFlashBaudRate(int32_t value);
    void CancelFlash();

    StepDisplay& display() { return display_; }
    const std::shared_ptr<clsScanner>& scanner() const { return m_Scanner; }
    const std::shared_ptr<clsComm>& comm() const { return m_Comm; }
    const std::shared_ptr<clsEventProxy>& eventProxy() const { return EventProxy; }

    // The four-line error report that every public operation shows for a failure.
    static std::string ErrorReport(const std::string& firstLine, const Error& e);

protected:
    void SwitchProtocol(const std::string& code);
    void WaitSeconds(float seconds);

    void raiseBootDownloadBegin();
    void raiseBootDownloadComplete();
    void raiseSoftwareDownloadBegin();
    void raiseSoftwareDownloadComplete();

private:
    void DownloadProgress(float p) override;
    void BootDownloadProgress(float p) override;
    void FileProgress(float p) override;
    void FileVerifyProgress(float p) override;

    bool eraseAll_ = false;
    bool internalMode_ = false;
    bool userMode_ = false;
    std::shared_ptr<clsScanner> m_Scanner;
    std::shared_ptr<clsComm> m_Comm;
    std::shared_ptr<clsEventProxy> EventProxy;
    PylonXEvents* events_ = nullptr;
    StepDisplay display_;
};

}  // namespace vantor
