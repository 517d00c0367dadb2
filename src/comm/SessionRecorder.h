#pragma once
#include <memory>
#include <ostream>
#include <string>

#include "platform/Bytes.h"

namespace vantor {

// Writes a serial dialogue as a session (SessionScript's format) while it happens. Bytes of one
// direction that follow each other within 10 ms are one operation, as umockdev-record merges them;
// a long operation wraps over lines of SessionScript::kWrapBytes. Pauses are taken from the
// installed clock. An answer's pause ends at the host's last look at the line that found nothing (or
// at the operation before, when it did not look): the answer came after that look, and a replay that
// gives it no later never makes a host that sleeps before it reads miss it. Every line is on the stream once the next operation or note begins, and all of
// it after flush(), so a flash that ends in a failure still leaves its session behind.
class SessionRecorder {
public:
    explicit SessionRecorder(std::unique_ptr<std::ostream> out);
    // Opens the file; raises 75 naming it when it cannot be written.
    static std::shared_ptr<SessionRecorder> create(const std::string& path);
    ~SessionRecorder();

    void wrote(const Bytes& data);
    void read(const Bytes& data);
    // The host looked at the line and found nothing, or did something to it (discarded its input,
    // changed its settings) that an answer must come after.
    void looked();
    // "# vantor: <text>", a note the replayer reads.
    void note(const std::string& text);
    // "# <text>", for people only.
    void comment(const std::string& text);
    // Notes the control's step when it changed.
    void step(const std::string& name);
    void flush();

    // Lines whose data begins with a space: umockdev-run's reader skips every blank after the pause,
    // the line's end included, and takes the next line for that data, so such a session replays
    // only through vantor's own replayer.
    int linesLedBySpace() const { return linesLedBySpace_; }

    static constexpr double kMergeSeconds = 0.010;

private:
    void add(char op, const Bytes& data);
    void writePending();

    std::unique_ptr<std::ostream> out_;
    char pendingOp_ = 0;
    Bytes pending_;
    long pendingMs_ = 0;
    double lastTime_ = -1;
    double lastLook_ = -1;
    std::string step_;
    int linesLedBySpace_ = 0;
};

}  // namespace vantor
