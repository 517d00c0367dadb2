#pragma once
#include <string>
#include <vector>

namespace vantor::cli {

// One port's flash on Windows in a vantor.exe process of its own (the control's module-wide state is
// one per process), started with CreateProcessW from a command line quoted by the Windows rules
// (CommandLine.h), never through a shell. Its --json lines come back on one pipe and its standard
// error on another. It inherits a handle to the station's process, so that however the station ends
// (Ctrl-C, the console closed, killed, a crash) the port takes that end as a cancel request, stops
// at its next safe point, closes its port and keeps its record; it ends when its flash ends. It
// has a process group of its own, so the station passes a cancel request on to it alone, as the
// Ctrl-Break its console handler takes for one.
class WinFlashChild {
public:
    // job: the station's job object (HANDLE), in which the process is placed when it can be.
    WinFlashChild(const std::vector<std::string>& arguments, void* job);
    ~WinFlashChild();
    WinFlashChild(const WinFlashChild&) = delete;
    WinFlashChild& operator=(const WinFlashChild&) = delete;

    // Reads what waits on the output pipe; appends the complete lines.
    void readOut(std::vector<std::string>& lines);
    // Reads what waits on the error pipe (its last few KiB are kept).
    void readErr();
    // Both pipes are closed: the process has ended or is about to.
    bool drained() const { return out_ == nullptr && err_ == nullptr; }
    // The process handle to wait on (nullptr when it did not start).
    void* process() const { return process_; }
    // Waits for the process to end; its exit code.
    int wait();
    // Passes on a cancel request (the process's console handler takes a Ctrl-Break as one).
    void interrupt();
    const std::string& errorText() const { return errText_; }
    // Why the process could not be started ("" when it was).
    const std::string& startError() const { return startError_; }

private:
    bool readPipe(void*& pipe, std::string& into);

    void* process_ = nullptr;
    unsigned long pid_ = 0;
    void* out_ = nullptr;
    void* err_ = nullptr;
    std::string outText_, errText_;
    std::string startError_;
    int status_ = -1;
};

}  // namespace vantor::cli
