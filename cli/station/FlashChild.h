#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace vantor::cli {

// One port's flash in a vantor process of its own (the control's module-wide state is one per
// process). The process is this program itself, started without a shell; its --json lines come
// back on one pipe and its standard error on another. It runs in a process group of its own, so a
// Ctrl-C at the terminal reaches the station only, which passes the cancel request on; and it gets
// the cancel request by itself when the station dies.
class FlashChild {
public:
    explicit FlashChild(const std::vector<std::string>& arguments);
    ~FlashChild();
    FlashChild(const FlashChild&) = delete;
    FlashChild& operator=(const FlashChild&) = delete;

    // The pipes to poll (-1 once closed).
    int outFd() const { return out_; }
    int errFd() const { return err_; }
    // Reads what waits on the output pipe; appends the complete lines.
    void readOut(std::vector<std::string>& lines);
    // Reads what waits on the error pipe (its last few KiB are kept).
    void readErr();
    // Both pipes are closed: the process has ended or is about to.
    bool drained() const { return out_ < 0 && err_ < 0; }
    // Waits for the process to end; its exit status (128 + the signal that ended it), or
    // kUnknownEnd, a failure, when how it ended cannot be learned.
    int wait();
    static constexpr int kUnknownEnd = 255;
    // Passes on a cancel request (the process's own Ctrl-C handling takes it).
    void interrupt();
    const std::string& errorText() const { return errText_; }
    // Why the process could not be started ("" when it was).
    const std::string& startError() const { return startError_; }

private:
    bool readPipe(int& fd, std::string& into);

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string outText_, errText_;
    std::string startError_;
    int status_ = -1;
};

}  // namespace vantor::cli
