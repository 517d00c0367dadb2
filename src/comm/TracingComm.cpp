/*
 * Each call is forwarded to the wrapped object, and the sink gets one line per event. The line
 * holds the seconds since construction (ten columns wide, three decimals), a direction of "<<",
 * ">>" or "--", and the text, for example "     1.250 >> 2E 2C 00".
 */
#include "comm/TracingComm.h"

#include <cstdio>

#include "platform/Clock.h"

namespace vantor {

std::string hexDump(const Bytes& data) {
    std::string out;
    out.reserve(data.size() * 3);
    // Pairs are separated by single spaces with none trailing, and empty data gives "".
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) out += ' ';
        out += hexPadded(data[i], 2);
    }
    return out;
}

TracingComm::TracingComm(std::shared_ptr<clsComm> inner, Sink sink)
    : ForwardingComm(std::move(inner)), sink_(std::move(sink)), start_(clock().monotonic()) {}

void TracingComm::note(const std::string& direction, const std::string& text) {
    char stamp[32];
    // Example: 1.25 seconds prints as "     1.250".
    std::snprintf(stamp, sizeof stamp, "%10.3f", clock().monotonic() - start_);
    sink_(std::string(stamp) + " " + direction + " " + text);
}

void TracingComm::setPortOpen(bool open) {
    inner_->setPortOpen(open);
    note("--", open ? "open" : "close");
}

void TracingComm::setSettings(const std::string& settings) {
    inner_->setSettings(settings);
    note("--", "settings " + settings);
}

void TracingComm::setInBufferCount(int16_t n) {
    inner_->setInBufferCount(n);
    if (n == 0) note("--", "input discarded");
}

Bytes TracingComm::Input() {
    Bytes in = inner_->Input();
    // Empty reads leave no line, so polling does not flood the trace.
    if (!in.empty()) note("<<", hexDump(in));
    return in;
}

void TracingComm::Output(const Bytes& data) {
    // Output is traced before it is passed on, so a write that raises still shows what was sent.
    // Other events are traced after their call returns.
    note(">>", hexDump(data));
    inner_->Output(data);
}

void TracingComm::setBreak(bool on) {
    inner_->setBreak(on);
    note("--", on ? "break on" : "break off");
}

void TracingComm::ClearInput() {
    inner_->ClearInput();
    note("--", "clear input");
}

}  // namespace vantor
