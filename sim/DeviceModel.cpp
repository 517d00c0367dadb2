/*
 * Base behaviour that every simulated scanner shares. receive() counts incoming bytes against the
 * fault plan's drop limit and passes each one to the model's consume(). reply() records each step
 * reached, then sends either the right answer or the fault the plan names for that step.
 * wantsResend() counts down a step's resend allowance. Once the line is dropped or silenced, no
 * further bytes or replies get through.
 */
#include "sim/DeviceModel.h"

namespace vantor::sim {

void DeviceModel::receive(const Bytes& data, DeviceLine& line) {
    for (uint8_t b : data) {
        if (dropped_) return;
        ++received_;
        // The byte that pushes the count past the limit is counted but never consumed: with
        // drop=100, bytes 1 to 100 reach consume() and byte 101 ends the line.
        if (faults.dropAfterBytes && received_ > *faults.dropAfterBytes) {
            dropped_ = true;
            return;
        }
        consume(b, line);
    }
}

bool DeviceModel::reply(const std::string& step, const Bytes& answer, DeviceLine& line, double delayMs) {
    // Recorded before the dropped or silenced check, so steps reached on a dead line still appear
    // in stepsSeen().
    stepsSeen_.push_back({step, received_, line.now()});
    if (dropped_ || silenced_) return false;
    const Fault* f = faults.find(step);
    if (!f) {
        line.send(answer, delayMs);
        return true;
    }
    switch (f->kind) {
        case Fault::Kind::Answer:
            line.send(Bytes{f->byte}, delayMs);
            return false;
        case Fault::Kind::Silent:
            silenced_ = true;
            return false;
        case Fault::Kind::CorruptEcho: {
            Bytes bad = answer;
            for (auto& b : bad) b ^= 0xFF;
            line.send(bad, delayMs);
            return false;
        }
        case Fault::Kind::Resend:
            line.send(answer, delayMs);
            // Resend still sends the right answer and reports it as right; asking again is left to
            // wantsResend().
            return true;
        case Fault::Kind::Babble:
            if (f->gapMs <= 0) {
                line.send(Bytes(static_cast<size_t>(f->count), f->byte), delayMs);
            } else {
                for (int i = 0; i < f->count; ++i) line.send(Bytes{f->byte}, delayMs + i * f->gapMs);
            }
            return false;
    }
    return false;
}

bool DeviceModel::wantsResend(const std::string& step) {
    const Fault* f = faults.find(step);
    if (!f || f->kind != Fault::Kind::Resend) return false;
    // The counter is per step name, so "block 1" and "block 2" each get the full count.
    int& done = resendsDone_[step];
    if (done >= f->count) return false;
    ++done;
    return true;
}

}  // namespace vantor::sim
