#pragma once
// The vantor command run on a pseudo-terminal of a chosen size, as a user runs it in a terminal
// window: stdin, stdout and stderr are the terminal, which is also its controlling terminal (so a
// resize reaches it as SIGWINCH). What it writes is collected as the terminal receives it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/CliProcess.h"

namespace vantor::testing {

class PtyProcess {
public:
    PtyProcess(const std::vector<std::string>& args, int columns, int rows = 24) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            // The test decides the terminal: no inherited width or colour preference.
            if (entry.rfind("COLUMNS=", 0) == 0 || entry.rfind("LINES=", 0) == 0 || entry.rfind("TERM=", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("TERM=xterm-256color");
        std::vector<char*> argv{const_cast<char*>(kVantorCommand.c_str())};
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        EXPECT_GT(pid_, 0) << "forkpty failed";
    }
    ~PtyProcess() {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    // The window is made this wide; the kernel tells the program with SIGWINCH.
    void resize(int columns, int rows = 24) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(master_, TIOCSWINSZ, &size);
    }

    bool waitForOutput(const std::string& text, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= end) return false;
            pump(50);
        }
        return true;
    }

    // Waits for the program to end; its exit status (128 + signal when killed, -1 on time-out).
    int finish(double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            pump(50);
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                while (pump(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        ADD_FAILURE() << "vantor did not finish in " << seconds << " s; it wrote:\n" << output_;
        return -1;
    }

    const std::string& output() const { return output_; }

private:
    bool pump(int ms) {
        pollfd fd{master_, POLLIN, 0};
        if (poll(&fd, 1, ms) <= 0 || !(fd.revents & (POLLIN | POLLHUP))) return false;
        char buf[4096];
        ssize_t n = ::read(master_, buf, sizeof buf);  // EIO once the program and its children are gone
        if (n <= 0) return false;
        output_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int master_ = -1;
    std::string output_;
};

}  // namespace vantor::testing
