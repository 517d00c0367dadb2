#pragma once
#include <string>

#include "cli/output/JsonLine.h"

namespace vantor::cli {

// One port of a station as the station sees it: what its child process reported on its --json
// stream (the step reached, the progress, the rate and time left) and how the flash ended.
class StationPort {
public:
    enum class Result { Waiting, Running, Succeeded, Failed };

    explicit StationPort(std::string device) : device_(std::move(device)) {}

    const std::string& device() const { return device_; }
    void started(double now);
    // Takes one line of the child's stream; true when the step shown changed.
    bool take(const JsonLine& line);
    // The child ended with this exit status; the tail of its standard error explains a failure
    // that left no message behind (it could not even start, say).
    void ended(int exitCode, const std::string& errorTail, double now);

    Result result() const { return result_; }
    bool finished() const { return result_ == Result::Succeeded || result_ == Result::Failed; }
    // The step shown: the latest row the control reached ("Verifying file" before any).
    const std::string& step() const { return step_; }
    // "pending", "reached", "done" or "failed", as the --json stream names row states.
    const std::string& stepState() const { return stepState_; }
    // The progress bar in use (0 to 100; negative while there is none).
    double percent() const { return percent_; }
    // Bytes a second of the download (0 while unknown) and seconds left (negative while unknown).
    double bytesPerSecond() const { return bytesPerSecond_; }
    double secondsLeft() const { return secondsLeft_; }
    // Why it failed, in one line: the description of the control's report and its number.
    const std::string& error() const { return error_; }
    double seconds() const { return endTime_ > startTime_ ? endTime_ - startTime_ : 0; }

    // The one line of a message box's text that says what went wrong.
    static std::string reason(const std::string& boxText);

private:
    void progress(const std::string& channel, double percent, double t);

    std::string device_;
    Result result_ = Result::Waiting;
    std::string step_ = "waiting";
    std::string stepState_ = "pending";
    std::string channel_;
    double percent_ = -1;
    double channelStartT_ = 0, channelStartPercent_ = 0;
    double bytesPerSecond_ = 0;
    double secondsLeft_ = -1;
    long long fileBytes_ = 0;
    std::string lastMessage_;
    bool resultSeen_ = false;
    bool ok_ = false;
    std::string error_;
    double startTime_ = 0, endTime_ = 0;
};

}  // namespace vantor::cli
