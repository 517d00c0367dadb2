/*
 * Output written during a burst is held and passed to the line in four cases: when the outermost
 * burst ends, once 4096 bytes gather, when an unbuffered write arrives, or before closing. A write
 * failure met where nothing may raise waits in deferred_, and the next passOnHeld raises it.
 */
#include "comm/SerialPort.h"

namespace vantor {

void SerialPort::sendOrHold(const Bytes& data) {
    if (burstDepth_ > 0) {
        if (deferred_) passOnHeld();
        held_.insert(held_.end(), data.begin(), data.end());
        if (held_.size() >= kHeldLimit) passOnHeld();
        return;
    }
    passOnHeld();
    writeAll(data.data(), data.size());
}

void SerialPort::passOnHeld() {
    if (deferred_) {
        Error e = *deferred_;
        deferred_.reset();
        throw e;
    }
    if (held_.empty() || !lineOpen()) return;
    Bytes out;
    out.swap(held_);
    writeAll(out.data(), out.size());
}

bool SerialPort::passOnHeldQuietly() noexcept {
    try {
        passOnHeld();
        return true;
    } catch (const Error& e) {
        deferred_ = e;
        return false;
    }
}

void SerialPort::endOutputBurst() noexcept {
    // An end with no open burst is ignored. Nested bursts only count down, so held output leaves
    // at the outermost end.
    if (burstDepth_ == 0 || --burstDepth_ > 0) return;
    passOnHeldQuietly();
}

void SerialPort::passOnHeldBeforeClosing() noexcept {
    try {
        passOnHeld();
    } catch (const Error&) {
    }
    held_.clear();
    deferred_.reset();
}

}  // namespace vantor
