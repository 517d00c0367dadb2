#pragma once
#include <windows.h>

namespace vantor::ui {

// The dots per inch a window is drawn at: GetDpiForWindow where the system has it (Windows 10 1607
// on), the screen's otherwise (also for a null window); 96 when nothing says.
UINT DpiOf(HWND window);

}  // namespace vantor::ui
