/*
 * Calls GetDpiForWindow, looked up in user32 once, when the system has it and the window is
 * non-null; otherwise reads the device context's vertical DPI, else 96.
 */
#include "ui/WinDpi.h"

namespace vantor::ui {

UINT DpiOf(HWND window) {
    using Fn = UINT(WINAPI*)(HWND);
    static const Fn fn = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (fn && window) {
        UINT d = fn(window);
        if (d) return d;
    }
    HDC dc = GetDC(window);
    int d = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    return d > 0 ? static_cast<UINT>(d) : 96;
}

}  // namespace vantor::ui
