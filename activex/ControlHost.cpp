#include "ControlHost.h"

#include "platform/WinText.h"

namespace vantor::activex {

void ControlHost::doEvents() {
    // The display stays for the length of its own turn, whatever the messages it pumps do.
    if (auto w = window) {
        w->pump();
        return;
    }
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // The container's loop must still see it when the control returns.
            PostQuitMessage(static_cast<int>(m.wParam));
            break;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

void ControlHost::messageBox(const std::string& text) {
    if (!interactive) {
        if (onMessage) onMessage(text);
        return;
    }
    if (window) {
        window->messageBox(text);
        return;
    }
    MessageBoxW(owner, wideFromUtf8(text).c_str(), kTitle, MB_OK | (owner ? 0 : MB_TASKMODAL));
}

bool ControlHost::askYesNo(const std::string& text) {
    if (!interactive) return onQuestion ? onQuestion(text) : false;
    if (window) return window->askYesNo(text);
    return MessageBoxW(owner, wideFromUtf8(text).c_str(), kTitle, MB_YESNO | (owner ? 0 : MB_TASKMODAL)) == IDYES;
}

}  // namespace vantor::activex
