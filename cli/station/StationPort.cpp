/*
 * Tracks one port's child flash process through the lines of its JSON stream: started marks it
 * running, take receives each decoded line in arrival order, and ended settles success or failure.
 * take keeps the shown step, the last message and the reported file size, and it passes progress
 * events to progress, which estimates the rate and the time left for the current progress channel.
 * On failure, ended derives a one-line reason from the last message, then from the standard error
 * tail, then from the exit status.
 */
#include "cli/station/StationPort.h"

#include <sstream>

namespace vantor::cli {

namespace {
std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Returns the rest of the line after the first occurrence of label, trimmed; when no line break
// follows, find_first_of gives npos and substr takes everything to the end.
std::string lineAfter(const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    if (at == std::string::npos) return "";
    size_t from = at + label.size();
    return trimmed(text.substr(from, text.find_first_of("\r\n", from) - from));
}
// The last non-blank line, trimmed; "" when every line is blank.
std::string lastLine(const std::string& text) {
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line))
        if (!trimmed(line).empty()) last = trimmed(line);
    return last;
}
}  // namespace

std::string StationPort::reason(const std::string& boxText) {
    std::string description = lineAfter(boxText, "Error Description: ");
    std::string number = lineAfter(boxText, "Error Number: ");
    // A description with number 7 gives "description (error 7)"; a number without a description is
    // not used.
    if (!description.empty()) return number.empty() ? description : description + " (error " + number + ")";
    std::istringstream lines(boxText);
    std::string line;
    // Without a description, the first non-blank line serves as the reason.
    while (std::getline(lines, line))
        if (!trimmed(line).empty()) return trimmed(line);
    return "";
}

void StationPort::started(double now) {
    result_ = Result::Running;
    step_ = "starting";
    stepState_ = "pending";
    startTime_ = now;
}

bool StationPort::take(const JsonLine& line) {
    const std::string type = line.type();
    const double t = line.number("t");
    if (type == "event") {
        double p = line.number("percent", -1);
        std::string name = line.text("name");
        // Events without a percent carry no progress and leave the bar as it is.
        if (p >= 0) progress(name, p, t);
        return false;
    }
    if (type == "display") {
        // A visible verify frame is shown as the step "Loading file", reached.
        if (line.text("frame") == "verify" && line.flag("visible")) {
            step_ = "Loading file";
            stepState_ = "reached";
            return true;
        }
        return false;
    }
    if (type == "step") {
        std::string state = line.text("state");
        // Pending rows do not replace the shown step, so only rows that were reached, done or
        // failed appear.
        if (state == "pending") return false;
        step_ = line.text("label");
        stepState_ = state;
        // A newly reached step clears the bar until its own progress arrives.
        if (state == "reached") percent_ = -1;
        return true;
    }
    if (type == "file") {
        // The size converts the download's percent rate into bytes a second.
        fileBytes_ = static_cast<long long>(line.number("size"));
        return false;
    }
    if (type == "message") {
        lastMessage_ = line.text("text");
        return false;
    }
    if (type == "result") {
        resultSeen_ = true;
        ok_ = line.flag("ok");
        return false;
    }
    return false;
}

void StationPort::progress(const std::string& channel, double percent, double t) {
    // A new channel, or a percent lower than the last, starts a fresh measurement from this point,
    // so one estimate never mixes two progress bars.
    if (channel != channel_ || percent < percent_) {
        channel_ = channel;
        channelStartT_ = t;
        channelStartPercent_ = percent;
        bytesPerSecond_ = 0;
        secondsLeft_ = -1;
    }
    percent_ = percent;
    double elapsed = t - channelStartT_;
    double gained = percent - channelStartPercent_;
    // Under half a second, or with no gain, there is no estimate yet; this also avoids dividing by
    // zero.
    if (elapsed < 0.5 || gained <= 0) return;
    double percentPerSecond = gained / elapsed;
    // Example: going from 10% to 30% in 4 s is 5% a second, which leaves 14 s at 30%; with a
    // 200000-byte download that is 10000 bytes a second.
    secondsLeft_ = (100 - percent) / percentPerSecond;
    bytesPerSecond_ = channel == "DownloadProgress" && fileBytes_ > 0 ? percentPerSecond * fileBytes_ / 100 : 0;
}

void StationPort::ended(int exitCode, const std::string& errorTail, double now) {
    endTime_ = now;
    // A zero exit without a result line counts as success; a result line saying not ok fails even
    // with exit status 0.
    bool ok = exitCode == 0 && (!resultSeen_ || ok_);
    result_ = ok ? Result::Succeeded : Result::Failed;
    secondsLeft_ = -1;
    if (ok) return;
    // Reasons are tried in order: the last message's box text, then the standard error tail, then
    // the exit status.
    error_ = reason(lastMessage_);
    if (error_.empty()) error_ = lastLine(errorTail);
    if (error_.empty()) error_ = "the flash process ended with status " + std::to_string(exitCode);
}

}  // namespace vantor::cli
