#pragma once
// POSIX only: a named pipe for the tests of files that must be regular files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/Bytes.h"

namespace vantor::testing {

// A named pipe in place of a file, fed with `content` to every reader that opens it until the object
// goes: what someone with write access to the firmware folder can put there instead of a file.
class FedPipe {
public:
    FedPipe(std::string path, Bytes content) : path_(std::move(path)), content_(std::move(content)) {
        std::filesystem::remove(path_);
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        std::signal(SIGPIPE, SIG_IGN);
        feeder_ = std::thread([this] {
            while (!stop_) {
                // Not blocking: the open fails (ENXIO) while nobody reads, and the loop looks again.
                int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                ::fcntl(fd, F_SETFL, 0);
                size_t done = 0;
                while (done < content_.size()) {
                    ssize_t n = ::write(fd, content_.data() + done, content_.size() - done);
                    if (n <= 0) break;
                    done += static_cast<size_t>(n);
                }
                ::close(fd);
            }
        });
    }
    ~FedPipe() {
        stop_ = true;
        feeder_.join();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    FedPipe(const FedPipe&) = delete;
    FedPipe& operator=(const FedPipe&) = delete;

private:
    std::string path_;
    Bytes content_;
    std::atomic<bool> stop_{false};
    std::thread feeder_;
};

}  // namespace vantor::testing
