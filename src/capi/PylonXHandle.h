#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "capi/Handle.h"
#include "control/PylonX.h"
#include "control/PylonXEvents.h"
#include "vantor/vantor.h"

namespace vantor {
class HostRecording;
}

// The flash control behind a C handle: the control, the options that the C interface keeps as
// properties (the control takes them as arguments), and the event callback.
struct vantor_pylonx : vantor::capi::Handle, private vantor::PylonXEvents {
    // The serial object comes from makeComm; by default the platform's serial port, which set_port names.
    explicit vantor_pylonx(vantor::PylonX::CommFactory makeComm = {});
    ~vantor_pylonx() override;

    // A device path or a port number as text.
    void setPort(const std::string& port);

    void setEvents(vantor_event_fn fn, void* user) { eventFn_ = fn, eventUser_ = user; }

    // Runs an operation of the control. The control's kept error is cleared only once the operation
    // runs: a call refused as busy leaves the running operation's error to it.
    template <typename Op>
    int run(const char* source, Op&& op) {
        return Handle::run(
            source,
            [&] {
                control->ClearLastError();
                return op();
            },
            [this] { return control->LastError(); });
    }

    std::unique_ptr<vantor::PylonX> control;
    bool coprocessor = false;
    bool saveCopy = false;
    std::string bootFile;
    int16_t bytesPerWrite = 0;
    // The record, when the host asked for one: where it goes, the file last verified, what went wrong.
    std::unique_ptr<vantor::HostRecording> history;
    std::string verifiedFile;
    std::string historyProblem;
    // The host the records name.
    std::string historyApplication = kDefaultHistoryApplication;
    static constexpr const char* kDefaultHistoryApplication = "capi";

private:
    void event(int kind, float percent);
    void DownloadProgress(float p) override { event(VANTOR_EVENT_DOWNLOAD_PROGRESS, p); }
    void BootDownloadProgress(float p) override { event(VANTOR_EVENT_BOOT_DOWNLOAD_PROGRESS, p); }
    void FileProgress(float p) override { event(VANTOR_EVENT_FILE_PROGRESS, p); }
    void FileVerifyProgress(float p) override { event(VANTOR_EVENT_FILE_VERIFY_PROGRESS, p); }
    void BootDownloadBegin() override { event(VANTOR_EVENT_BOOT_DOWNLOAD_BEGIN, 0); }
    void BootDownloadComplete() override { event(VANTOR_EVENT_BOOT_DOWNLOAD_COMPLETE, 0); }
    void SoftwareDownloadBegin() override { event(VANTOR_EVENT_SOFTWARE_DOWNLOAD_BEGIN, 0); }
    void SoftwareDownloadComplete() override { event(VANTOR_EVENT_SOFTWARE_DOWNLOAD_COMPLETE, 0); }

    vantor_event_fn eventFn_ = nullptr;
    void* eventUser_ = nullptr;
};
