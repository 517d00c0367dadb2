#include <windows.h>

#include <atomic>
#include <cwchar>

#include "cli/terminal/Console.h"

namespace vantor::cli {

namespace {
std::atomic<int> gInterrupts{0};
std::atomic<intptr_t> gPort{-1};
std::atomic<bool> gStationGone{false};

// The station that started this flash process, watched on a thread of its own while interrupts are
// caught: when it dies (killed, crashed, its console closed) the flash is asked to cancel and ends
// at its next safe point, keeping its record, as the station's own cancel request would have it.
class StationWatch {
public:
    void start() {
        if (thread_) return;
        if (!station_) station_ = inheritedStation();
        if (!station_) return;
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!stop_) return;
        thread_ = CreateThread(nullptr, 0, &StationWatch::watch, this, 0, nullptr);
        if (!thread_) {
            // Without the thread the death goes unseen: asked for now, as failing closed asks.
            CloseHandle(stop_);
            stop_ = nullptr;
            gStationGone = true;
        }
    }
    // After the flash has ended a death no longer asks for anything: the record is being kept.
    void stop() {
        if (!thread_) return;
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(stop_);
        thread_ = stop_ = nullptr;
    }

private:
    // The handle the station put in the environment, taken only when it is a handle to another
    // process that this one may wait on (a stray value in the variable is no station).
    static HANDLE inheritedStation() {
        wchar_t text[32] = {};
        DWORD n = GetEnvironmentVariableW(kStationProcessVariable, text, 32);
        if (n == 0 || n >= 32) return nullptr;
        wchar_t* end = nullptr;
        unsigned long long value = std::wcstoull(text, &end, 10);
        if (end == text || *end != L'\0' || value == 0) return nullptr;
        HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
        DWORD pid = GetProcessId(h);
        if (pid == 0 || pid == GetCurrentProcessId()) return nullptr;
        // Not handed on to anything this process starts.
        SetEnvironmentVariableW(kStationProcessVariable, nullptr);
        return h;
    }
    static DWORD WINAPI watch(void* self) {
        auto* w = static_cast<StationWatch*>(self);
        HANDLE both[2] = {w->stop_, w->station_};
        if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) gStationGone = true;
        return 0;
    }

    HANDLE station_ = nullptr;
    HANDLE stop_ = nullptr;
    HANDLE thread_ = nullptr;
};
StationWatch gStationWatch;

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
    gStationWatch.start();
}

void releaseInterrupts() {
    gStationWatch.stop();
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
}

int interrupts() { return gInterrupts.load() + (gStationGone.load() ? 1 : 0); }

void setPortToCloseOnInterrupt(intptr_t handle) { gPort = handle; }

}  // namespace vantor::cli
