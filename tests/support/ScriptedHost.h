#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Host.h"

namespace vantor::testing {

// A host that records every box and question and answers questions from a queue (No when empty).
class ScriptedHost : public Host {
public:
    std::vector<std::string> boxes;
    std::vector<std::string> questions;
    std::deque<bool> answers;
    int turns = 0;
    // Runs on every turn, as a host's own code would (a cancel button, a property read).
    std::function<void()> onTurn;

    void doEvents() override {
        ++turns;
        if (onTurn) onTurn();
    }
    void messageBox(const std::string& text) override { boxes.push_back(text); }
    bool askYesNo(const std::string& text) override {
        questions.push_back(text);
        if (answers.empty()) return false;
        bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

}  // namespace vantor::testing
