/*
 * Each call goes to the wrapped serial object first and reaches the recorder only after it
 * returns, so a call that raises leaves nothing in the session. Calls that found no input or that
 * changed the line mark a look, which is where the next answer's pause starts. Openings, closings,
 * settings, breaks and baud changes become notes.
 */
#include "comm/RecordingComm.h"

namespace vantor {

RecordingComm::RecordingComm(std::shared_ptr<clsComm> inner, std::shared_ptr<SessionRecorder> recorder)
    : ForwardingComm(std::move(inner)), recorder_(std::move(recorder)) {}

void RecordingComm::setPortOpen(bool open) {
    // Comparing the state before and after means that opening an open port or closing a closed one
    // records nothing. The closing note is also flushed to the stream at once.
    bool was = inner_->PortOpen();
    inner_->setPortOpen(open);
    if (open && !was) {
        recorder_->looked();
        recorder_->note("open " + inner_->Settings());
    }
    if (!open && was) {
        recorder_->note("close");
        recorder_->flush();
    }
}

// Only what reached an open port changes the line; settings given beforehand show in the opening.
void RecordingComm::setSettings(const std::string& settings) {
    inner_->setSettings(settings);
    if (!inner_->PortOpen()) return;
    recorder_->looked();
    recorder_->note("settings " + inner_->Settings());
}

// The host's looks at the line, which the answers it then reads came after.
int16_t RecordingComm::InBufferCount() {
    int16_t n = inner_->InBufferCount();
    // Only a count of zero is a look that found nothing. A non-zero count leaves the last empty
    // look as the point where the answer's pause begins.
    if (n == 0) recorder_->looked();
    return n;
}

void RecordingComm::setInBufferCount(int16_t n) {
    inner_->setInBufferCount(n);
    // A count set to zero discards the input, and an answer must come after that.
    if (n == 0) recorder_->looked();
}

void RecordingComm::ClearInput() {
    inner_->ClearInput();
    recorder_->looked();
}

bool RecordingComm::waitForInput(int ms) {
    bool waiting = inner_->waitForInput(ms);
    if (!waiting) recorder_->looked();
    return waiting;
}

Bytes RecordingComm::Input() {
    Bytes in = inner_->Input();
    // An empty read counts as a look. Passing it on to read() is harmless, because the recorder
    // drops empty data.
    if (in.empty()) recorder_->looked();
    recorder_->read(in);
    return in;
}

void RecordingComm::Output(const Bytes& data) {
    inner_->Output(data);
    recorder_->wrote(data);
}

void RecordingComm::setBreak(bool on) {
    inner_->setBreak(on);
    recorder_->looked();
    recorder_->note(on ? "break on" : "break off");
}

bool RecordingComm::SetCommState(int32_t baud) {
    bool ok = inner_->SetCommState(baud);
    // A failed SetCommState records nothing and returns false.
    if (!ok) return false;
    recorder_->looked();
    recorder_->note("baud " + std::to_string(baud));
    return ok;
}

}  // namespace vantor
