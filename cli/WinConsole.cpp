#include <windows.h>

#include <atomic>

#include "cli/Console.h"

namespace vantor::cli {

namespace {
std::atomic<int> gInterrupts{0};
std::atomic<intptr_t> gPort{-1};

// Runs on a thread of its own that the system starts for each Ctrl-C or Ctrl-Break.
BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (gInterrupts.fetch_add(1) >= 1) {
        // A second Ctrl-C: end at once, with the port closed so the line is not left held.
        intptr_t port = gPort.load();
        if (port != -1) CloseHandle(reinterpret_cast<HANDLE>(port));
        static const char msg[] = "\nInterrupted: port closed.\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), msg, sizeof msg - 1, &written, nullptr);
        ExitProcess(1);
    }
    return TRUE;
}

bool isConsole(DWORD which) {
    DWORD mode = 0;
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}
}  // namespace

bool inputIsTerminal() { return isConsole(STD_INPUT_HANDLE); }

bool errorIsTerminal() { return isConsole(STD_ERROR_HANDLE); }

bool outputDrawsInPlace() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == nullptr || out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    // Consoles older than Windows 10 refuse the mode: they get plain lines, not escape codes.
    return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
}

void catchInterrupts() {
    gInterrupts = 0;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void releaseInterrupts() { SetConsoleCtrlHandler(onConsoleControl, FALSE); }

int interrupts() { return gInterrupts.load(); }

void setPortToCloseOnInterrupt(intptr_t handle) { gPort = handle; }

}  // namespace vantor::cli
