#pragma once

namespace vantor::cli {

// The width of the terminal that a live display is drawn on, followed when the window is resized
// (SIGWINCH), so that every line can be fitted to it. One implementation per platform
// (PosixTerminalWidth.cpp: TIOCGWINSZ and SIGWINCH).
class TerminalWidth {
public:
    // Watches the terminal behind the descriptor; the resize handler is this object's for its lifetime.
    explicit TerminalWidth(int fd);
    ~TerminalWidth();
    TerminalWidth(const TerminalWidth&) = delete;
    TerminalWidth& operator=(const TerminalWidth&) = delete;

    // Columns now; read again after each resize. kFallback when the size is unknown.
    int columns();
    // True once after each resize, so that the display is drawn again at once.
    bool resized();

    static constexpr int kFallback = 80;
    // The terminal's columns as the system reports them, 0 when it does not know (not a terminal).
    static int query(int fd);

private:
    int fd_;
    int columns_;
    unsigned seenResizes_;
};

}  // namespace vantor::cli
