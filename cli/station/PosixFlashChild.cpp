#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/station/FlashChild.h"
#include "cli/terminal/Console.h"

namespace vantor::cli {

namespace {
// What is kept of a process's standard error: enough for its last report.
constexpr size_t kErrorTailBytes = 8192;

// Runs in the new process between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeChild(char* const* argv, int outWrite, int errWrite, pid_t station) {
    setpgid(0, 0);
    // The station's death is this process's cancel request: the system sends it kStationGoneSignal
    // (SIGUSR1), which the flash takes as a request to cancel and never as the second Ctrl-C that
    // ends it at once. The signal is ignored until the flash has its handler in place (its
    // terminal host, before the port is opened) and again once the flash has ended, so that it
    // never ends the process before the record is kept. A station that died before the request
    // below was made leaves this process a new parent: it ends here with status 1, before it
    // becomes vantor, no port touched and no record. One that dies after it but before the
    // handler is in place sends its signal into the ignored disposition, where it is lost: the
    // port's flash then runs to its end as if no cancel had been asked for, its lines to the
    // station failing quietly, and it keeps its own record.
    signal(kStationGoneSignal, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, kStationGoneSignal);
    if (getppid() != station) _exit(1);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // With the station gone its pipes have no reader: a progress line must fail, not end the
    // process in the middle of a download with no record kept.
    signal(SIGPIPE, SIG_IGN);
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    dup2(outWrite, 1);
    dup2(errWrite, 2);
    execv("/proc/self/exe", argv);
    static const char msg[] = "vantor: cannot start the flash process for this port\n";
    (void)!write(2, msg, sizeof msg - 1);
    _exit(127);
}
}  // namespace

FlashChild::FlashChild(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    static char program[] = "vantor";
    argv.push_back(program);
    for (auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        startError_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        startError_ = std::string("pipe: ") + std::strerror(errno);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return;
    }
    pid_t station = getpid();
    pid_ = fork();
    if (pid_ == 0) becomeChild(argv.data(), outPipe[1], errPipe[1], station);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid_ < 0) {
        startError_ = std::string("fork: ") + std::strerror(errno);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return;
    }
    // Also here, so that a Ctrl-C cannot reach it through the terminal before it has moved.
    setpgid(pid_, pid_);
    out_ = outPipe[0];
    err_ = errPipe[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    fcntl(err_, F_SETFL, O_NONBLOCK);
}

FlashChild::~FlashChild() {
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
    if (pid_ > 0 && status_ < 0) {
        // Not waited for (the station itself is failing): it is asked to stop and reaped.
        kill(pid_, SIGINT);
        waitpid(pid_, nullptr, 0);
    }
}

bool FlashChild::readPipe(int& fd, std::string& into) {
    if (fd < 0) return false;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        ::close(fd);
        fd = -1;
        return false;
    }
}

void FlashChild::readOut(std::vector<std::string>& lines) {
    bool open = readPipe(out_, outText_);
    size_t start = 0, nl;
    while ((nl = outText_.find('\n', start)) != std::string::npos) {
        lines.push_back(outText_.substr(start, nl - start));
        start = nl + 1;
    }
    outText_.erase(0, start);
    if (!open && !outText_.empty()) {
        lines.push_back(outText_);
        outText_.clear();
    }
}

void FlashChild::readErr() {
    readPipe(err_, errText_);
    if (errText_.size() > kErrorTailBytes) errText_.erase(0, errText_.size() - kErrorTailBytes);
}

int FlashChild::wait() {
    if (pid_ <= 0) return 127;
    if (status_ >= 0) return status_;
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r != pid_) {
        // How it ended cannot be learned (it was reaped elsewhere): never taken for a success.
        errText_ += std::string("\nvantor: the end of the flash process could not be learned (waitpid: ") +
                    std::strerror(errno) + ")\n";
        status_ = kUnknownEnd;
        return status_;
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

void FlashChild::interrupt() {
    if (pid_ > 0 && status_ < 0) kill(pid_, SIGINT);
}

}  // namespace vantor::cli
