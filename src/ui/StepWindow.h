#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/StepLayout.h"

namespace vantor::ui {

// A control's step display as a native child window, drawn from the shared layout. The window asks
// `source` for the items to draw whenever it paints; boxes and questions are the system's own,
// owned by the top-level window the child sits in, and a turn for the host pumps that thread's
// messages (the control and the window share the thread, as the control's design has it).
//
// Implemented on Windows (WinStepWindow.cpp); elsewhere create() returns null.
class StepWindow {
public:
    using Source = std::function<std::vector<DrawItem>(double now)>;

    // A child of parent at (x, y) in the parent's pixels, sized for the surface at the parent's DPI.
    // Null when the platform has no such windows or the window could not be made.
    static std::shared_ptr<StepWindow> create(void* parent, int x, int y, Source source);
    virtual ~StepWindow() = default;

    virtual void* handle() const = 0;
    // Draws the display now if it changed since it was drawn (at most every 40 ms unless forced).
    virtual void refresh(bool force) = 0;
    // Gives the thread's windows a turn: the display is refreshed and waiting messages dispatched.
    virtual void pump() = 0;
    // The system's OK box and Yes/No question, owned by the window's top-level window.
    virtual void messageBox(const std::string& text) = 0;
    virtual bool askYesNo(const std::string& text) = 0;
};

}  // namespace vantor::ui
