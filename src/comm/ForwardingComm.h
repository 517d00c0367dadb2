#pragma once
#include <memory>

#include "comm/clsComm.h"

namespace vantor {

// A serial object that passes every member to another one. Wrappers that watch the line (a byte
// trace, a benchmark's counters) derive from it and override only what they watch, so a member
// added to the serial object is forwarded in one place.
class ForwardingComm : public clsComm {
public:
    explicit ForwardingComm(std::shared_ptr<clsComm> inner) : inner_(std::move(inner)) {}

    int16_t CommPort() const override { return inner_->CommPort(); }
    void setCommPort(int16_t port) override { inner_->setCommPort(port); }
    void setInitOption(int v) override { inner_->setInitOption(v); }
    int InitOption() const override { return inner_->InitOption(); }
    void setOpenOptionA(int v) override { inner_->setOpenOptionA(v); }
    void setOpenOptionB(int v) override { inner_->setOpenOptionB(v); }
    void setInputLen(int16_t n) override { inner_->setInputLen(n); }
    int16_t InputLen() const override { return inner_->InputLen(); }
    bool PortOpen() const override { return inner_->PortOpen(); }
    void setPortOpen(bool open) override { inner_->setPortOpen(open); }
    void setSettings(const std::string& settings) override { inner_->setSettings(settings); }
    std::string Settings() const override { return inner_->Settings(); }
    int16_t InBufferCount() override { return inner_->InBufferCount(); }
    void setInBufferCount(int16_t n) override { inner_->setInBufferCount(n); }
    Bytes Input() override { return inner_->Input(); }
    void Output(const Bytes& data) override { inner_->Output(data); }
    using clsComm::Output;
    void setBreak(bool on) override { inner_->setBreak(on); }
    void ClearInput() override { inner_->ClearInput(); }
    intptr_t CommID() const override { return inner_->CommID(); }
    bool GetCommState(int32_t& baud) override { return inner_->GetCommState(baud); }
    bool SetCommState(int32_t baud) override { return inner_->SetCommState(baud); }
    bool waitForInput(int ms) override { return inner_->waitForInput(ms); }
    void beginOutputBurst() override { inner_->beginOutputBurst(); }
    void endOutputBurst() noexcept override { inner_->endOutputBurst(); }

protected:
    std::shared_ptr<clsComm> inner_;
};

}  // namespace vantor
