#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/Host.h"
#include "ui/StepWindow.h"

namespace vantor::activex {

// The library's host while a control's operation runs: a turn pumps the thread's messages (the
// container's own loop gets its messages while the control waits), and boxes and questions are either
// shown (Interactive, the default: the system's boxes owned by the container's window, or by the
// step display's window when the control is in place) or handed to the container as events.
class ControlHost : public Host {
public:
    // When Interactive is False: a box's text goes to onMessage; a question's to onQuestion, which
    // answers (No unless the container's handler says Yes).
    std::function<void(const std::string&)> onMessage;
    std::function<bool(const std::string&)> onQuestion;

    bool interactive = true;
    // The step display while the control is in place; boxes are then owned by its top-level window.
    std::shared_ptr<ui::StepWindow> window;
    // The container's window when the control has a site but no display of its own.
    HWND owner = nullptr;

    void doEvents() override;
    void messageBox(const std::string& text) override;
    bool askYesNo(const std::string& text) override;

    // This host in place for the length of one operation, the previous one back after it.
    class Installed {
    public:
        explicit Installed(ControlHost& h) : previous_(&host()) { setHost(&h); }
        ~Installed() { setHost(previous_); }
        Installed(const Installed&) = delete;
        Installed& operator=(const Installed&) = delete;

    private:
        Host* previous_;
    };

    // The title of every box the controls show.
    static constexpr const wchar_t* kTitle = L"Vantor";
};

}  // namespace vantor::activex
