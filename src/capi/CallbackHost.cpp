/*
 * Sends boxes, questions and turns to the C callbacks when they are set, otherwise to the base
 * host, and remembers each text it shows.
 */
#include "capi/CallbackHost.h"

namespace vantor::capi {

void CallbackHost::doEvents() {
    if (turn_) turn_(turnUser_);
}

void CallbackHost::messageBox(const std::string& text) {
    lastText_ = text;
    if (message_)
        message_(messageUser_, text.c_str());
    else
        Host::messageBox(text);
}

bool CallbackHost::askYesNo(const std::string& text) {
    lastText_ = text;
    if (question_) return question_(questionUser_, text.c_str()) != 0;
    return Host::askYesNo(text);
}

}  // namespace vantor::capi
