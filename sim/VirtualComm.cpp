/*
 * Keeps the host side of an in-memory serial line. Bytes a peer delivers wait in a time-stamped
 * queue and become readable once the virtual clock reaches their time. The host's writes are
 * logged and handed straight to the peer. Opening, closing, settings, breaks and output each
 * notify the peer, so the model at the far end follows the host's line. waitForInput moves the
 * shared clock to the next arrival, or to the end of the wait, instead of sleeping.
 */
#include "sim/VirtualComm.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/Error.h"

namespace vantor::sim {

void VirtualComm::deliver(const Bytes& data, double delayMs) {
    if (dropped_) return;
    // Rounds the delay to the nearest microsecond: a delay of 1.5 ms with the clock at 10000 µs
    // gives 10000 + 1500 = 11500 µs.
    int64_t t = clock_.micros() + static_cast<int64_t>(delayMs * 1000.0 + 0.5);
    // A byte never arrives before the last one queued, so the queue stays sorted by time and bytes
    // keep their order; arrived() counts from the front and stops at the first later byte, so it
    // depends on that order.
    if (!incoming_.empty()) t = std::max(t, incoming_.back().time);
    for (uint8_t b : data) incoming_.push_back({t, b});
}

Bytes VirtualComm::allWritten() const {
    Bytes all;
    for (auto& w : writes_) all.insert(all.end(), w.data.begin(), w.data.end());
    return all;
}

void VirtualComm::requireOpen(const char* member) const {
    if (!open_) raise(8018, std::string("clsComm.") + member, "Operation valid only when the port is open");
}

void VirtualComm::setPortOpen(bool open) {
    if (open) {
        if (open_) raise(8005, "clsComm", "Port already open");
        if (!portExists) raise(8002, "clsComm", "Invalid port number");
        if (portInUse) raise(8005, "clsComm", "Port already open");
        open_ = true;
        ++opens_;
        dcbBaud_ = settings_.baud;
        if (peer_) peer_->onOpen(*this);
    } else if (open_) {
        open_ = false;
        // Closing throws away every queued byte, whether it has arrived or is still on its way.
        incoming_.clear();
        if (peer_) peer_->onClose(*this);
    }
}

void VirtualComm::setSettings(const std::string& settings) {
    settings_ = LineSettings::parse(settings, "clsComm.Settings");
    dcbBaud_ = settings_.baud;
    settingsHistory_.push_back(settings_.text());
    if (peer_) peer_->onSettings(settings_, *this);
}

size_t VirtualComm::arrived() const {
    int64_t now = clock_.micros();
    size_t n = 0;
    while (n < incoming_.size() && incoming_[n].time <= now) ++n;
    return n;
}

int16_t VirtualComm::InBufferCount() {
    requireOpen("InBufferCount");
    // Clamped to SHRT_MAX so that a long backlog cannot wrap to a negative count.
    return static_cast<int16_t>(std::min<size_t>(arrived(), SHRT_MAX));
}

void VirtualComm::setInBufferCount(int16_t n) {
    requireOpen("InBufferCount");
    // Only zero has an effect, and it drops only bytes that have already arrived; bytes still on
    // their way stay queued, and any other value changes nothing.
    if (n == 0) incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<long>(arrived()));
}

Bytes VirtualComm::Input() {
    requireOpen("Input");
    size_t n = arrived();
    // An inputLen_ of zero or less takes every byte that has arrived.
    if (inputLen_ > 0) n = std::min<size_t>(n, static_cast<size_t>(inputLen_));
    Bytes out;
    for (size_t i = 0; i < n; ++i) {
        out.push_back(incoming_.front().byte);
        incoming_.pop_front();
    }
    return out;
}

void VirtualComm::Output(const Bytes& data) {
    requireOpen("Output");
    writes_.push_back({clock_.now(), data});
    if (peer_ && !dropped_) peer_->onOutput(data, *this);
}

void VirtualComm::setBreak(bool on) {
    requireOpen("Break");
    if (on) ++breaks_;
    if (peer_) peer_->onBreak(on, *this);
}

void VirtualComm::ClearInput() {
    requireOpen("ClearInput");
    setInBufferCount(0);
}

bool VirtualComm::GetCommState(int32_t& baud) {
    if (!open_) return false;
    baud = dcbBaud_;
    return true;
}

bool VirtualComm::SetCommState(int32_t baud) {
    if (!open_) return false;
    if (baud == 300 && !accepts300Baud) return true;  // silently keeps its rate, as such ports do
    dcbBaud_ = baud;
    return true;
}

bool VirtualComm::waitForInput(int ms) {
    if (open_ && arrived() > 0) return true;
    // A negative wait counts as zero.
    int64_t limit = clock_.micros() + std::max(ms, 0) * int64_t{1000};
    // The clock jumps to the first byte's arrival time only when that time falls within the limit.
    // Otherwise, or when the port is closed, the whole wait is spent and the clock ends at the
    // limit.
    if (open_ && !incoming_.empty() && incoming_.front().time <= limit) {
        clock_.setMicros(std::max(clock_.micros(), incoming_.front().time));
        return true;
    }
    clock_.setMicros(limit);
    return false;
}

}  // namespace vantor::sim
