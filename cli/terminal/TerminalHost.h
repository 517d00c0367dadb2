#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "platform/Host.h"

namespace vantor::cli {

class JsonWriter;

// The command line as the control's host: message boxes go to stderr as marked blocks, questions
// are asked at the terminal or answered by --yes/--no, Ctrl-C becomes the control's cancel request,
// and every turn the control gives redraws the step display.
class TerminalHost : public Host {
public:
    struct Options {
        std::optional<bool> answer;           // --yes / --no
        std::optional<double> cancelAfter;    // --cancel-after SECONDS
        JsonWriter* json = nullptr;
    };

    explicit TerminalHost(Options options);
    ~TerminalHost() override;

    // Called on every turn (redraw, watch for cancel requests).
    std::function<void()> onTurn;
    // Called once when the user or --cancel-after asks to cancel.
    std::function<void()> onCancel;
    // Called before the host writes anything of its own (a box, a question, the cancel note), so that
    // a display drawn in place moves out of its way instead of drawing over it.
    std::function<void()> beforeOutput;
    // The line of what to check that follows a box, or "" (none).
    std::function<std::string(const std::string& box)> hintFor;
    // The port handle (CommID) to close if the user presses Ctrl-C a second time (-1: none).
    static void setOpenPortDescriptor(intptr_t handle);

    void doEvents() override;
    void messageBox(const std::string& text) override;
    bool askYesNo(const std::string& text) override;

    int boxes() const { return boxes_; }
    std::string lastBox() const { return lastBox_; }

private:
    Options options_;
    std::chrono::steady_clock::time_point start_;
    bool cancelSent_ = false;
    int boxes_ = 0;
    std::string lastBox_;
};

}  // namespace vantor::cli
