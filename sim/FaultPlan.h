#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vantor::sim {

// What a simulated scanner does wrong, keyed by the name of a protocol step of its model
// ("wake", "erase-ack1", "block 3", ...). Every model documents its step names.
struct Fault {
    enum class Kind {
        Answer,      // answer the step with `byte` instead of the right reply
        Silent,      // say nothing at this step and from then on
        CorruptEcho, // echo/answer with the right reply exclusive-or 0xFF
        Resend,      // ask for the block again (XOFF, "R", ...) `count` times before accepting it
        Babble,      // answer the step with `byte` `count` times over, `gapMs` apart, and never end it
    };
    Kind kind = Kind::Answer;
    uint8_t byte = 0;
    int count = 1;
    double gapMs = 0;
};

struct FaultPlan {
    std::map<std::string, Fault> steps;
    // The line goes dead after the device has received this many bytes (counted from the opening).
    std::optional<long> dropAfterBytes;

    FaultPlan& answer(const std::string& step, uint8_t byte) {
        steps[step] = Fault{Fault::Kind::Answer, byte, 1};
        return *this;
    }
    FaultPlan& silent(const std::string& step) {
        steps[step] = Fault{Fault::Kind::Silent, 0, 1};
        return *this;
    }
    FaultPlan& corrupt(const std::string& step) {
        steps[step] = Fault{Fault::Kind::CorruptEcho, 0, 1};
        return *this;
    }
    FaultPlan& resend(const std::string& step, int count = 1) {
        steps[step] = Fault{Fault::Kind::Resend, 0, count};
        return *this;
    }
    FaultPlan& babble(const std::string& step, uint8_t byte, int count = 65536, double gapMs = 0) {
        steps[step] = Fault{Fault::Kind::Babble, byte, count, gapMs};
        return *this;
    }
    FaultPlan& dropAfter(long bytes) {
        dropAfterBytes = bytes;
        return *this;
    }
    const Fault* find(const std::string& step) const {
        auto it = steps.find(step);
        return it == steps.end() ? nullptr : &it->second;
    }

    // Parses "step=answer:0x15", "step=silent", "step=corrupt", "step=resend:2", "step=babble:0x41"
    // and "drop=100",
    // separated by ';' (the command-line form). Returns false on a malformed text.
    bool parse(const std::string& text, std::string* error = nullptr);
};

}  // namespace vantor::sim
