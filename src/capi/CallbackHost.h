#pragma once
#include <string>

#include "platform/Host.h"
#include "vantor/vantor.h"

namespace vantor::capi {

// The host of a C handle: its boxes, questions and turns go to the callbacks the C host set, and a
// callback not set keeps the console host's behaviour (box text to stderr, every question No). It
// remembers the last text it showed, for the last error of a failure that brings no error number.
class CallbackHost : public Host {
public:
    void doEvents() override;
    void messageBox(const std::string& text) override;
    bool askYesNo(const std::string& text) override;

    void setMessage(vantor_message_fn fn, void* user) { message_ = fn, messageUser_ = user; }
    void setQuestion(vantor_question_fn fn, void* user) { question_ = fn, questionUser_ = user; }
    void setTurn(vantor_turn_fn fn, void* user) { turn_ = fn, turnUser_ = user; }

    const std::string& lastText() const { return lastText_; }
    void forget() { lastText_.clear(); }

    // This host for the length of one call; the host that was in place before comes back after it,
    // so handles with callbacks of their own can take turns in one process.
    class Installed {
    public:
        explicit Installed(CallbackHost& h) : previous_(&host()) { setHost(&h); }
        ~Installed() { setHost(previous_); }
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;

    private:
        Host* previous_;
    };

private:
    vantor_message_fn message_ = nullptr;
    void* messageUser_ = nullptr;
    vantor_question_fn question_ = nullptr;
    void* questionUser_ = nullptr;
    vantor_turn_fn turn_ = nullptr;
    void* turnUser_ = nullptr;
    std::string lastText_;
};

}  // namespace vantor::capi
