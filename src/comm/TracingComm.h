#pragma once
#include <functional>
#include <memory>
#include <string>

#include "comm/ForwardingComm.h"

namespace vantor {

// Wraps a serial object and reports every byte sent and received, with direction and clock time, so
// that a field report becomes a one-line diagnosis. Everything else passes straight through.
class TracingComm : public ForwardingComm {
public:
    // Receives one finished line of trace text (no newline).
    using Sink = std::function<void(const std::string&)>;

    TracingComm(std::shared_ptr<clsComm> inner, Sink sink);

    void setPortOpen(bool open) override;
    void setSettings(const std::string& settings) override;
    void setInBufferCount(int16_t n) override;
    Bytes Input() override;
    void Output(const Bytes& data) override;
    using clsComm::Output;
    void setBreak(bool on) override;
    void ClearInput() override;

private:
    void note(const std::string& direction, const std::string& text);

    Sink sink_;
    double start_;
};

// "2E 2C 00" — bytes as upper-case hex pairs.
std::string hexDump(const Bytes& data);

}  // namespace vantor
