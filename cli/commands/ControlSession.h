#pragma once
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands/RunOptions.h"
#include "cli/output/JsonWriter.h"
#include "cli/terminal/StepRenderer.h"
#include "cli/terminal/TerminalHost.h"
#include "comm/SessionRecorder.h"
#include "control/PylonX.h"

namespace vantor::cli {

// A PylonX control placed in the terminal: the host, the display renderer, the JSON stream and the
// byte trace wired together for one command.
class ControlSession : private PylonXEvents {
public:
    // `line`, when given, is the serial object to the scanner instead of the port in the options.
    explicit ControlSession(const RunOptions& options, std::shared_ptr<clsComm> line = nullptr);
    ~ControlSession() override;

    PylonX& control() { return *control_; }
    JsonWriter* json() { return json_.get(); }
    // Chooses the model (name or number); false with a message when it is unknown or refused.
    bool selectModel();
    // With --record: opens the session file and writes its header; false when it cannot be written.
    bool startRecording(const std::string& command);
    bool verify();
    bool flash();
    bool info();
    // Reports the command's result on stdout (and in JSON), returns the exit status.
    int finish(const std::string& command, bool ok);
    // Wall time between the software download's begin and complete events (0 when not both seen).
    double downloadSeconds() const;
    // The text of the latest message box the command showed ("" when none).
    std::string lastBox() const { return host_->lastBox(); }

private:
    void DownloadProgress(float p) override;
    void BootDownloadProgress(float p) override;
    void FileProgress(float p) override;
    void FileVerifyProgress(float p) override;
    void BootDownloadBegin() override;
    void BootDownloadComplete() override;
    void SoftwareDownloadBegin() override;
    void SoftwareDownloadComplete() override;

    void event(const char* name, float percent = -1);
    std::shared_ptr<clsComm> makePort();
    void say(const std::string& text);
    // Who signed the verified files and what they vouched for, when a trusted key is in force.
    void showSignatures();
    // Tells the session which step the control is in: the step display's current row, or the
    // single operation being run.
    void noteStep(const std::string& name = "");

    RunOptions options_;
    std::shared_ptr<clsComm> line_;
    std::unique_ptr<JsonWriter> json_;
    std::unique_ptr<TerminalHost> host_;
    std::unique_ptr<StepRenderer> renderer_;
    std::FILE* trace_ = nullptr;
    std::shared_ptr<SessionRecorder> session_;
    std::unique_ptr<PylonX> control_;
    std::chrono::steady_clock::time_point downloadBegin_{}, downloadEnd_{};
};

}  // namespace vantor::cli
