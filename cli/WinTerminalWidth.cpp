#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "cli/TerminalWidth.h"

namespace vantor::cli {

// A Windows console tells no one of a resize: the width is asked for on every call instead, which
// costs one system call per redraw (at most 25 a second), and a change counts as a resize.

namespace {
int columnsFromEnvironment() {
    const char* text = std::getenv("COLUMNS");
    if (!text || !*text) return 0;
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    return *end == '\0' && n > 0 && n < 10000 ? static_cast<int>(n) : 0;
}
}  // namespace

int TerminalWidth::query(int fd) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

TerminalWidth::TerminalWidth(int fd) : fd_(fd), columns_(0), seenResizes_(0) {}

TerminalWidth::~TerminalWidth() = default;

int TerminalWidth::columns() {
    if (columns_ == 0 || resized()) {
        columns_ = query(fd_);
        if (columns_ <= 0) columns_ = columnsFromEnvironment();
        if (columns_ <= 0) columns_ = kFallback;
    }
    return columns_;
}

bool TerminalWidth::resized() {
    int now = query(fd_);
    if (now <= 0 || columns_ == 0 || now == columns_) return false;
    ++seenResizes_;
    columns_ = 0;
    return true;
}

}  // namespace vantor::cli
