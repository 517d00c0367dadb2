#pragma once
// Shared frame of the fuzz targets. Each target is written once and built two ways:
//   - with libFuzzer (the default): the target is the process's LLVMFuzzerTestOneInput;
//   - with VANTOR_FUZZ_REPLAY defined: the target registers itself by name, so that one test binary
//     can replay every seed and every kept regression input through every target.
// The frame enforces what every parser promises: only vantor::Error leaves it, every progress value
// is a finite percentage, and nothing is shown to a person or left on disk.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/clsEventProxy.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"

namespace vantor::fuzz {

// A promise of the code under test that this input broke. It is deliberately not a vantor::Error,
// so nothing in the frame mistakes it for an ordinary refusal of a bad file.
struct InvariantBroken : std::logic_error {
    using std::logic_error::logic_error;
};

[[noreturn]] inline void broken(const std::string& what) { throw InvariantBroken(what); }

inline void require(bool ok, const std::string& what) {
    if (!ok) broken(what);
}

// Runs f and requires that it raises error `number`.
template <typename F>
void requireRaises(int32_t number, F&& f, const std::string& what) {
    try {
        f();
    } catch (const Error& e) {
        if (e.number == number) return;
        broken(what + ": raised " + std::to_string(e.number) + " (" + e.description + ")");
    }
    broken(what + ": raised nothing");
}

// Progress on every channel must be a finite number from 0 to 100.
class ProgressGuard : public clsEventProxy::Listener {
public:
    ProgressGuard() : proxy_(std::make_shared<clsEventProxy>()) { proxy_->setListener(this); }
    ~ProgressGuard() override { proxy_->setListener(nullptr); }
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;

    const std::shared_ptr<clsEventProxy>& proxy() const { return proxy_; }
    int reports() const { return reports_; }
    float last() const { return last_; }

    void DownloadProgress(float p) override { check("download", p); }
    void BootDownloadProgress(float p) override { check("boot download", p); }
    void FileProgress(float p) override { check("file", p); }
    void FileVerifyProgress(float p) override { check("file verify", p); }

private:
    void check(const char* channel, float p) {
        ++reports_;
        last_ = p;
        if (!std::isfinite(p) || p < 0.0f || p > 100.0f)
            broken(std::string(channel) + " progress " + std::to_string(p) + " is not a percentage");
    }
    std::shared_ptr<clsEventProxy> proxy_;
    int reports_ = 0;
    float last_ = -1;
};

inline Bytes readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A host that answers every question No and keeps the boxes, so a run never waits for a person.
class QuietHost : public Host {
public:
    std::vector<std::string> boxes;
    void doEvents() override {}
    void messageBox(const std::string& text) override { boxes.push_back(text); }
    bool askYesNo(const std::string&) override { return false; }
};

// A private folder for the files of one process, removed with its contents at exit. The parsers
// read paths, so each input is written to a file here first.
class Scratch {
public:
    static Scratch& instance() {
        static Scratch s;
        return s;
    }
    const std::string& folder() const { return folder_; }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    std::string write(const std::string& name, const uint8_t* data, size_t size) const {
        std::string p = path(name);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) std::abort();
        if (size && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
        return p;
    }
    std::string write(const std::string& name, const Bytes& data) const { return write(name, data.data(), data.size()); }

    // Names of what is in the folder now.
    std::vector<std::string> entries() const;
    // Removes every entry but the ones named.
    void clearExcept(const std::vector<std::string>& keep) const;
    // Requires that the folder holds only the files named (sorted), then removes all but `keep`.
    void requireOnly(const std::vector<std::string>& allowed, const std::vector<std::string>& keep) const;

private:
    Scratch();
    ~Scratch();
    std::string folder_;
};

// Everything a target needs for one input: module state reset, a quiet host and a virtual clock
// installed for the run and restored afterwards.
class RunScope {
public:
    RunScope() {
        module().reset();
        setHost(&host);
        setClock(&clock);
    }
    ~RunScope() {
        setHost(nullptr);
        setClock(nullptr);
        module().reset();
    }
    QuietHost host;
    VirtualClock clock;
};

using Body = void (*)(const uint8_t* data, size_t size);

// Runs one input; true when the parser accepted it. A vantor::Error is the parser refusing the
// input and ends the run quietly; a broken promise is reported; anything else escapes (and is a
// finding).
inline bool runOne(Body body, const uint8_t* data, size_t size) {
    RunScope scope;
    try {
        body(data, size);
        return true;
    } catch (const Error&) {
        return false;
    }
}

#ifdef VANTOR_FUZZ_REPLAY
std::map<std::string, Body>& registry();
struct Registration {
    Registration(const char* name, Body body) { registry()[name] = body; }
};
#define VANTOR_FUZZ_ENTRY(Name) static ::vantor::fuzz::Registration Name##_registration(#Name, &Name##_body);
#else
#define VANTOR_FUZZ_ENTRY(Name)                                                    \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {      \
        try {                                                                      \
            ::vantor::fuzz::runOne(&Name##_body, data, size);                      \
        } catch (const ::vantor::fuzz::InvariantBroken& e) {                       \
            std::fprintf(stderr, "==vantor fuzz== invariant broken: %s\n", e.what()); \
            std::abort();                                                          \
        }                                                                          \
        return 0;                                                                  \
    }
#endif

// Defines the target's body: `VANTOR_FUZZ_TARGET(Name) { ... data, size ... }`.
#define VANTOR_FUZZ_TARGET(Name)                                      \
    static void Name##_body(const uint8_t* data, size_t size);        \
    VANTOR_FUZZ_ENTRY(Name)                                           \
    static void Name##_body(const uint8_t* data, size_t size)

}  // namespace vantor::fuzz
