#include <io.h>
#include <windows.h>

#include "cli/terminal/TerminalWidth.h"

namespace vantor::cli {

// A Windows console tells no one of a resize: the width is asked for on every call instead, which
// costs one system call per redraw (at most 25 a second), and a change counts as a resize.

int TerminalWidth::query(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

TerminalWidth::TerminalWidth(int fd) : fd_(fd), columns_(0), seenResizes_(0) {}

TerminalWidth::~TerminalWidth() = default;

bool TerminalWidth::resized() {
    int now = query(fd_);
    if (now <= 0 || columns_ == 0 || now == columns_) return false;
    ++seenResizes_;
    columns_ = 0;
    return true;
}

}  // namespace vantor::cli
