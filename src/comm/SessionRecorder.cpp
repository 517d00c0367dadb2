/*
 * Bytes of one direction gather into a pending operation. It is written as script lines when the
 * direction changes, when a gap of 10 ms or more passes, or when a note, comment or flush comes.
 * lastTime_ is when bytes last arrived and lastLook_ is when the host last looked; both are -1
 * until first set.
 */
#include "comm/SessionRecorder.h"

#include <cmath>
#include <fstream>

#include "comm/SessionScript.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Utf8Path.h"

namespace vantor {

SessionRecorder::SessionRecorder(std::unique_ptr<std::ostream> out) : out_(std::move(out)) {}

std::shared_ptr<SessionRecorder> SessionRecorder::create(const std::string& path) {
    auto file = std::make_unique<std::ofstream>(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    if (!*file) raise(75, "SessionRecorder", "Path/File access error: cannot write the session to " + path);
    return std::make_shared<SessionRecorder>(std::move(file));
}

SessionRecorder::~SessionRecorder() { flush(); }

void SessionRecorder::wrote(const Bytes& data) { add('w', data); }
void SessionRecorder::read(const Bytes& data) { add('r', data); }

void SessionRecorder::add(char op, const Bytes& data) {
    if (data.empty()) return;
    double now = clock().monotonic();
    // For example, reads at 1.000 s and 1.006 s form one operation, but a read at 1.012 s starts a
    // new one.
    bool continues = op == pendingOp_ && now - lastTime_ < kMergeSeconds;
    if (!continues) {
        writePending();
        pendingOp_ = op;
        double since = op == 'r' ? lastLook_ : now;
        // Example: a write ends at 2.000, the host looks at 2.030, and the answer comes at 2.050,
        // giving a pause of 30 ms. With no look since the last operation, or for the first
        // operation, the pause is 0.
        pendingMs_ = lastTime_ < 0 || since < lastTime_ ? 0 : std::lround((since - lastTime_) * 1000.0);
    }
    pending_.insert(pending_.end(), data.begin(), data.end());
    lastTime_ = now;
}

// A continuation line never begins with a space (umockdev's reader cannot read one): the run of
// spaces stays on the line before.
void SessionRecorder::writePending() {
    if (!pendingOp_) return;
    size_t start = 0;
    long ms = pendingMs_;
    while (start < pending_.size()) {
        size_t end = std::min(pending_.size(), start + SessionScript::kWrapBytes);
        while (end < pending_.size() && pending_[end] == ' ') ++end;
        // Only the first part can start with a space, because every later part begins after such a
        // run.
        if (pending_[start] == ' ') ++linesLedBySpace_;
        Bytes part(pending_.begin() + static_cast<long>(start), pending_.begin() + static_cast<long>(end));
        *out_ << pendingOp_ << ' ' << ms << ' ' << SessionScript::encode(part) << '\n';
        // Continuation lines carry pause 0, since they belong to the same operation.
        ms = 0;
        start = end;
    }
    pending_.clear();
    pendingOp_ = 0;
}

void SessionRecorder::looked() { lastLook_ = clock().monotonic(); }

void SessionRecorder::note(const std::string& text) {
    writePending();
    *out_ << "# vantor: " << text << '\n';
}

void SessionRecorder::comment(const std::string& text) {
    writePending();
    *out_ << "# " << text << '\n';
}

void SessionRecorder::step(const std::string& name) {
    // An empty name or an unchanged step writes nothing.
    if (name.empty() || name == step_) return;
    step_ = name;
    note("step " + name);
}

void SessionRecorder::flush() {
    writePending();
    out_->flush();
}

}  // namespace vantor
