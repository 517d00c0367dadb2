#pragma once
// What every benchmark shares: clocks for wall and CPU time, a serial-object wrapper that counts the
// bytes of both directions, a clock that adds up the pauses the protocols take, a host that counts
// its turns, a progress counter, a table printer and the median of repeated runs.
//
// The benchmarks report ratios measured side by side in one run; the machine they run on is shared
// and noisy, so absolute times are context only.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/ForwardingComm.h"
#include "platform/Clock.h"
#include "platform/clsEventProxy.h"
#include "platform/Host.h"

namespace vantor::bench {

inline double seconds(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
// Monotonic wall time.
inline double wallNow() { return seconds(CLOCK_MONOTONIC); }
// CPU time of the calling thread only: the simulator's own thread is not the library's cost.
inline double threadCpuNow() { return seconds(CLOCK_THREAD_CPUTIME_ID); }

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The exchange of a flash as the host saw it: bytes written, how many bytes it then read, and the
// pauses it took, in order; runs of the same kind are merged. A replay of it over the same line is
// what an ideal host would do.
struct Exchange {
    struct Step {
        enum Kind { Out, In, Pause } kind;
        Bytes out;
        long count = 0;  // bytes read (In) or milliseconds (Pause)
    };
    std::vector<Step> steps;

    void clear() { steps.clear(); }
    void out(const Bytes& data) {
        if (steps.empty() || steps.back().kind != Step::Out) steps.push_back({Step::Out, {}, 0});
        steps.back().out.insert(steps.back().out.end(), data.begin(), data.end());
    }
    void in(size_t n) {
        if (n == 0) return;
        if (steps.empty() || steps.back().kind != Step::In) steps.push_back({Step::In, {}, 0});
        steps.back().count += static_cast<long>(n);
    }
    void pause(int64_t ms) {
        if (ms > 0) steps.push_back({Step::Pause, {}, static_cast<long>(ms)});
    }
};

// Counts what passes through a serial object: bytes written, bytes read, and the calls that did it;
// records the exchange when given one.
class CountingComm : public ForwardingComm {
public:
    using ForwardingComm::ForwardingComm;

    long bytesOut = 0;
    long bytesIn = 0;
    long outputs = 0;
    Exchange* record = nullptr;
    void resetCounts() { bytesOut = bytesIn = outputs = 0; }

    Bytes Input() override {
        Bytes in = inner_->Input();
        bytesIn += static_cast<long>(in.size());
        if (record) record->in(in.size());
        return in;
    }
    void Output(const Bytes& data) override {
        ++outputs;
        bytesOut += static_cast<long>(data.size());
        if (record) record->out(data);
        inner_->Output(data);
    }
    using clsComm::Output;
};

// The real clock, adding up every pause the library takes through it: the pauses the protocols
// mandate belong to the floor a flash cannot beat.
class PauseCountingClock : public RealClock {
public:
    int64_t pausedMs = 0;
    Exchange* record = nullptr;
    void sleepMs(int64_t ms) override {
        if (ms > 0) pausedMs += ms;
        if (record) record->pause(ms);
        RealClock::sleepMs(ms);
    }
};

// Installs a clock for the lifetime of the object.
class ClockScope {
public:
    explicit ClockScope(Clock* c) { setClock(c); }
    ~ClockScope() { setClock(nullptr); }
    ClockScope(const ClockScope&) = delete;
    ClockScope& operator=(const ClockScope&) = delete;
};

// A host that counts its turns and answers every question Yes.
class CountingHost : public Host {
public:
    long turns = 0;
    std::vector<std::string> boxes;
    void doEvents() override { ++turns; }
    void messageBox(const std::string& text) override { boxes.push_back(text); }
    bool askYesNo(const std::string& text) override {
        boxes.push_back(text);
        return true;
    }
};

class HostScope {
public:
    explicit HostScope(Host* h) { setHost(h); }
    ~HostScope() { setHost(nullptr); }
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;
};

// Counts the progress reports of every channel.
class ProgressCounter : public clsEventProxy::Listener {
public:
    long download = 0, boot = 0, file = 0, verify = 0;
    float lastVerify = -1;
    void DownloadProgress(float) override { ++download; }
    void BootDownloadProgress(float) override { ++boot; }
    void FileProgress(float) override { ++file; }
    void FileVerifyProgress(float p) override {
        ++verify;
        lastVerify = p;
    }
};

// printf into a std::string.
inline std::string format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// A plain text table: the header row, then one row per case, columns padded to their widest cell.
class Table {
public:
    explicit Table(std::vector<std::string> header) { rows_.push_back(std::move(header)); }
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    void print(std::FILE* out = stdout) const {
        std::vector<size_t> width;
        for (const auto& r : rows_)
            for (size_t i = 0; i < r.size(); ++i) {
                if (width.size() <= i) width.push_back(0);
                width[i] = std::max(width[i], r[i].size());
            }
        for (size_t k = 0; k < rows_.size(); ++k) {
            std::string line;
            for (size_t i = 0; i < rows_[k].size(); ++i) {
                std::string cell = rows_[k][i];
                cell.resize(width[i], ' ');
                line += (i ? "  " : "") + cell;
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            std::fprintf(out, "%s\n", line.c_str());
            if (k == 0) {
                size_t total = 0;
                for (size_t w : width) total += w + 2;
                std::fprintf(out, "%s\n", std::string(total - 2, '-').c_str());
            }
        }
        std::fflush(out);
    }

private:
    std::vector<std::vector<std::string>> rows_;
};

inline void heading(const std::string& title) {
    std::printf("\n== %s\n", title.c_str());
    std::fflush(stdout);
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace vantor::bench
