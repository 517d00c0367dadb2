#pragma once
#include <functional>
#include <memory>
#include <string>

#include "comm/clsComm.h"

namespace vantor {

// Wraps a serial object and reports every byte sent and received, with direction and clock time, so
// that a field report becomes a one-line diagnosis. Everything else passes straight through.
class TracingComm : public clsComm {
public:
    // Receives one finished line of trace text (no newline).
    using Sink = std::function<void(const std::string&)>;

    TracingComm(std::shared_ptr<clsComm> inner, Sink sink);

    int16_t CommPort() const override { return inner_->CommPort(); }
    void setCommPort(int16_t port) override { inner_->setCommPort(port); }
    void setInitOption(int v) override { inner_->setInitOption(v); }
    int InitOption() const override { return inner_->InitOption(); }
    void setOpenOptionA(int v) override { inner_->setOpenOptionA(v); }
    void setOpenOptionB(int v) override { inner_->setOpenOptionB(v); }
    void setInputLen(int16_t n) override { inner_->setInputLen(n); }
    int16_t InputLen() const override { return inner_->InputLen(); }
    bool PortOpen() const override { return inner_->PortOpen(); }
    void setPortOpen(bool open) override;
    void setSettings(const std::string& settings) override;
    std::string Settings() const override { return inner_->Settings(); }
    int16_t InBufferCount() override { return inner_->InBufferCount(); }
    void setInBufferCount(int16_t n) override;
    Bytes Input() override;
    void Output(const Bytes& data) override;
    using clsComm::Output;
    void setBreak(bool on) override;
    void ClearInput() override;
    intptr_t CommID() const override { return inner_->CommID(); }
    bool GetCommState(int32_t& baud) override { return inner_->GetCommState(baud); }
    bool SetCommState(int32_t baud) override { return inner_->SetCommState(baud); }
    bool waitForInput(int ms) override { return inner_->waitForInput(ms); }
    void beginOutputBurst() override { inner_->beginOutputBurst(); }
    void endOutputBurst() noexcept override { inner_->endOutputBurst(); }

    clsComm& inner() { return *inner_; }

private:
    void note(const std::string& direction, const std::string& text);

    std::shared_ptr<clsComm> inner_;
    Sink sink_;
    double start_;
};

// "2E 2C 00" — bytes as upper-case hex pairs.
std::string hexDump(const Bytes& data);

}  // namespace vantor
