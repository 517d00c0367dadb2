#pragma once
#include <memory>

#include "comm/ForwardingComm.h"
#include "comm/SessionRecorder.h"

namespace vantor {

// Wraps a serial object and records its dialogue as a session: the bytes written and read, and as
// notes the openings and closings, line settings and baud changes, and breaks, so that a replay can
// check them too. Everything passes straight through.
class RecordingComm : public ForwardingComm {
public:
    RecordingComm(std::shared_ptr<clsComm> inner, std::shared_ptr<SessionRecorder> recorder);

    void setPortOpen(bool open) override;
    void setSettings(const std::string& settings) override;
    int16_t InBufferCount() override;
    void setInBufferCount(int16_t n) override;
    void ClearInput() override;
    bool waitForInput(int ms) override;
    Bytes Input() override;
    void Output(const Bytes& data) override;
    using clsComm::Output;
    void setBreak(bool on) override;
    bool SetCommState(int32_t baud) override;

private:
    std::shared_ptr<SessionRecorder> recorder_;
};

}  // namespace vantor
