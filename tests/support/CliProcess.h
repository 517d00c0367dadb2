#pragma once
// The vantor command run as a real process, its output collected, for the tests that use it as
// scripts and people do.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace vantor::testing {

inline const std::string kVantorCommand = std::string(VANTOR_BINARY_DIR) + "/vantor";

struct ProcessOutcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A running vantor process in a process group of its own, so that a test can tell whether anything
// it started outlives it.
class CliProcess {
public:
    // `environment` holds extra NAME=VALUE entries on top of this process's own.
    explicit CliProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
        int outPipe[2], errPipe[2];
        EXPECT_EQ(pipe(outPipe), 0);
        EXPECT_EQ(pipe(errPipe), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kVantorCommand.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // An entry given here replaces the inherited one of the same name (the first of two would win).
        std::vector<char*> envp;
        auto overridden = [&](const char* entry) {
            for (auto& e : environment) {
                size_t eq = e.find('=');
                if (eq != std::string::npos && std::strncmp(entry, e.c_str(), eq + 1) == 0) return true;
            }
            return false;
        };
        for (char** e = environ; *e; ++e)
            if (!overridden(*e)) envp.push_back(*e);
        for (auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, kVantorCommand.c_str(), &actions, &attributes, argv.data(), envp.data()), 0);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        group_ = pid_;
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        out_ = outPipe[0];
        err_ = errPipe[0];
    }
    ~CliProcess() {
        // The group's number stays ours while the unreaped leader or any member lives.
        if (group_ > 0 && (pid_ > 0 || !groupGone())) kill(-group_, SIGKILL);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        ::close(out_);
        ::close(err_);
    }
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void signal(int sig) { kill(pid_, sig); }
    // Reads until the output contains text or the time is up.
    bool waitForOutput(const std::string& text, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (outcome_.out.find(text) != std::string::npos || outcome_.err.find(text) != std::string::npos) return true;
            pump(50);
        }
        return false;
    }
    ProcessOutcome finish(double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            pump(50);
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                while (pump(0)) {
                }
                outcome_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return outcome_;
            }
        }
        ADD_FAILURE() << "vantor did not finish in " << seconds << " s\nstdout:\n" << outcome_.out << "\nstderr:\n"
                      << outcome_.err;
        return outcome_;
    }
    // After finish(): whether every process of the group has ended (nothing was left running).
    bool groupGone() const { return kill(-group_, 0) != 0 && errno == ESRCH; }

private:
    bool pump(int ms) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, ms) <= 0) return false;
        bool got = false;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? outcome_.out : outcome_.err).append(buf, static_cast<size_t>(n));
                got = true;
            }
        }
        return got;
    }
    pid_t pid_ = -1;
    pid_t group_ = -1;
    int out_ = -1, err_ = -1;
    ProcessOutcome outcome_;
};

inline ProcessOutcome runVantor(const std::vector<std::string>& args, double seconds = 60,
                                const std::vector<std::string>& environment = {}) {
    return CliProcess(args, environment).finish(seconds);
}

}  // namespace vantor::testing
