#include <windows.h>

#include <string>

#include "cli/arguments/CommandLine.h"
#include "cli/station/WinFlashChild.h"
#include "cli/terminal/Console.h"
#include "platform/WinText.h"

namespace vantor::cli {

namespace {
// What is kept of a process's standard error: enough for its last report.
constexpr size_t kErrorTailBytes = 8192;

std::wstring wide(const std::string& s) { return vantor::wideFromUtf8(s); }

std::string systemMessage(const char* what, DWORD code) {
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                   nullptr);
    std::string s = std::string(what) + ": " + text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s + " (" + std::to_string(code) + ")";
}

// This program's own file: the station starts the same vantor.exe for each port.
std::wstring ownProgram() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return {};
        if (n < name.size()) return name.substr(0, n);
        if (name.size() >= 32768) return {};
        name.resize(name.size() * 2);
    }
}


// A pipe whose write end the child inherits; the read end stays with the station only.
bool childPipe(HANDLE& read, HANDLE& write) {
    if (!CreatePipe(&read, &write, nullptr, 0)) return false;
    SetHandleInformation(write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return true;
}

// A handle to the station's own process that each port's process inherits, made once: through it
// a port learns that the station has died and cancels its flash (WinConsole.cpp).
HANDLE stationHandleForPorts() {
    static HANDLE station = [] {
        HANDLE h = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &h,
                             SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
            return static_cast<HANDLE>(nullptr);
        return h;
    }();
    return station;
}

void closeHandle(HANDLE& h) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
}
}  // namespace

WinFlashChild::WinFlashChild(const std::vector<std::string>& arguments, void* job) {
    std::wstring program = ownProgram();
    if (program.empty()) {
        startError_ = systemMessage("cannot find vantor.exe", GetLastError());
        return;
    }
    std::vector<std::string> all{utf8FromWide(program)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::wstring line = wide(CommandLine(all));

    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!childPipe(outRead, outWrite) || !childPipe(errRead, errWrite)) {
        startError_ = systemMessage("pipe", GetLastError());
        closeHandle(outRead), closeHandle(outWrite), closeHandle(errRead), closeHandle(errWrite);
        return;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi{};
    HANDLE station = stationHandleForPorts();
    if (station == nullptr) {
        // A port that could not learn of the station's death would flash on unseen after it.
        startError_ = systemMessage("cannot hand the station's process to the flash process", GetLastError());
        closeHandle(outRead), closeHandle(outWrite), closeHandle(errRead), closeHandle(errWrite), closeHandle(nul);
        return;
    }
    // The station is one thread, and each child's ends are closed here before the next child
    // starts, so no child inherits another's pipe and keeps it open after that child has ended.
    // The variable that names the station's handle is in the environment only while this child
    // starts. The child runs at once: however soon the station dies, the child holds its handle
    // and sees the death.
    SetEnvironmentVariableW(kStationProcessVariable,
                            std::to_wstring(reinterpret_cast<uintptr_t>(station)).c_str());
    BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                  CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi);
    DWORD startErrorCode = started ? 0 : GetLastError();
    SetEnvironmentVariableW(kStationProcessVariable, nullptr);
    closeHandle(outWrite), closeHandle(errWrite), closeHandle(nul);
    if (!started) {
        startError_ = systemMessage("cannot start vantor.exe for this port", startErrorCode);
        closeHandle(outRead), closeHandle(errRead);
        return;
    }
    // The job only keeps a crashed port from waiting on an error report that nobody sees; a
    // process outside it still ends when its flash ends.
    if (job != nullptr) AssignProcessToJobObject(job, pi.hProcess);
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    out_ = outRead;
    err_ = errRead;
}

WinFlashChild::~WinFlashChild() {
    HANDLE out = out_, err = err_;
    closeHandle(out), closeHandle(err);
    if (process_ != nullptr) {
        if (status_ < 0) {
            // Not waited for (the station itself is failing): it is asked to stop, then ended.
            interrupt();
            if (WaitForSingleObject(process_, 5000) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
        }
        CloseHandle(process_);
    }
}

bool WinFlashChild::readPipe(void*& pipe, std::string& into) {
    if (pipe == nullptr) return false;
    HANDLE h = pipe;
    char buf[4096];
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &waiting, nullptr)) break;  // the writer has gone
        if (waiting == 0) return true;
        DWORD n = 0;
        if (!ReadFile(h, buf, waiting < sizeof buf ? waiting : static_cast<DWORD>(sizeof buf), &n, nullptr) || n == 0)
            break;
        into.append(buf, n);
    }
    CloseHandle(h);
    pipe = nullptr;
    return false;
}

void WinFlashChild::readOut(std::vector<std::string>& lines) {
    bool open = readPipe(out_, outText_);
    size_t start = 0, nl;
    while ((nl = outText_.find('\n', start)) != std::string::npos) {
        std::string line = outText_.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = nl + 1;
    }
    outText_.erase(0, start);
    if (!open && !outText_.empty()) {
        lines.push_back(outText_);
        outText_.clear();
    }
}

void WinFlashChild::readErr() {
    readPipe(err_, errText_);
    if (errText_.size() > kErrorTailBytes) errText_.erase(0, errText_.size() - kErrorTailBytes);
}

int WinFlashChild::wait() {
    if (process_ == nullptr) return 127;
    if (status_ >= 0) return status_;
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process_, &code);
    // A crash ends with an exception code (0xC0000005, ...): a failure, shown as such, not a number
    // that wraps to a negative status.
    status_ = code > 255 ? 255 : static_cast<int>(code);
    return status_;
}

void WinFlashChild::interrupt() {
    if (process_ != nullptr && status_ < 0) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid_);
}

}  // namespace vantor::cli
