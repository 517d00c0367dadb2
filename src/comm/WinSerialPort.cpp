/*
 * Drives a Windows COM port through a system handle for the serial object. open resolves the
 * device path, opens it through the opener, checks that it has a device control block, and then
 * applies the line settings, which also set the read and write time-outs. Most members first
 * require an open handle and pass on any output held by a burst, so nothing is read or
 * reconfigured ahead of what was written. waitForInput reads at most one byte with a timed read
 * and parks it in waiting_, and Input, InBufferCount and discardInput all take that parked byte
 * into account. System failures become error 8015 with the system's message, worded as a lost
 * connection when the error suggests the adapter is gone.
 */
#include "comm/WinSerialPort.h"
#include "platform/WinText.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>

namespace vantor {

namespace {

// Source prefix for the errors raised here; members append ".Settings", ".Output" or their own
// name to it.
const char* kSource = "clsComm";

// The rates a COM port driver is asked for; the device control block takes any number, but
// anything else in Settings is a typing error, not a rate.
constexpr int32_t kBauds[] = {50,   75,    110,   134,   150,   200,    300,    600,    1200,   1800,  2400,
                              4800, 9600,  14400, 19200, 38400, 56000,  57600,  115200, 128000, 230400,
                              256000, 460800, 921600};

// Searches the rate table in order; for example, 9600 is found and 9601 is not, so setSettings
// rejects 9601 before anything reaches the driver.
bool standardBaud(int32_t baud) { return std::find(std::begin(kBauds), std::end(kBauds), baud) != std::end(kBauds); }

HANDLE handleOf(void* h) { return static_cast<HANDLE>(h); }

std::string systemText(DWORD code) {
    char* text = nullptr;
    // FormatMessageA allocates the message itself when asked to, so the text is copied and then
    // freed with LocalFree. A code with no system message becomes "system error N".
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string s = n ? std::string(text, n) : "system error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    // A trailing line break, space or full stop is trimmed, so the text fits inside the "what:
    // text" and parenthesised messages that raiseSystem builds.
    return s;
}

// A USB adapter pulled mid-flash answers every call with one of these; the user is told what
// happened and what to check rather than only the system's word for it.
bool deviceGone(DWORD error) {
    return error == ERROR_DEVICE_REMOVED || error == ERROR_BAD_COMMAND || error == ERROR_GEN_FAILURE ||
           error == ERROR_OPERATION_ABORTED || error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_INVALID_HANDLE;
}

[[noreturn]] void raiseSystem(const std::string& what) {
    // The error code is read before systemText calls FormatMessageA, which can change the thread's
    // last error. Both branches raise 8015; only the wording differs.
    const DWORD error = GetLastError();
    const std::string cause = what + ": " + systemText(error);
    if (deviceGone(error))
        raise(8015, kSource,
              "The connection to the port was lost (" + cause +
                  ").  Check that the scanner's cable and any adapter are still connected, then try again.");
    raise(8015, kSource, cause);
}

void* openWithSystem(const std::wstring& device, unsigned long& error) {
    // Share mode 0 asks for exclusive access, so a port held elsewhere fails with a denial or a
    // sharing violation. The error is read at once and set to ERROR_SUCCESS on success.
    HANDLE h = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    error = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    return h;
}

bool isComName(const std::string& name) {
    // Accepts COM followed by one to three digits in any letter case. "com12" passes; "COM" is too
    // short, "COM1234" is too long and "COMX" has no digit.
    if (name.size() < 4 || name.size() > 6) return false;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return false;
    return std::all_of(name.begin() + 3, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::shared_ptr<SerialPort> makeSerialPort() { return std::make_shared<WinSerialPort>(); }

WinSerialPort::WinSerialPort() : WinSerialPort(openWithSystem) {}

WinSerialPort::WinSerialPort(Opener opener) : opener_(std::move(opener)) {}

// close does nothing on a closed port; on an open one it passes on held output before the handle
// goes.
WinSerialPort::~WinSerialPort() { close(); }

std::string WinSerialPort::deviceForPort(int port) {
    // Numbers outside 1 to 255 give an empty path, which open reports as an invalid port number;
    // port 12 gives \\.\COM12.
    if (port < 1 || port > 255) return "";
    return "\\\\.\\COM" + std::to_string(port);
}

std::string WinSerialPort::devicePath() const {
    if (devicePath_.empty()) return deviceForPort(commPort_);
    // COM1 to COM9 would open without the prefix, COM10 and up would not; the prefix suits all.
    if (isComName(devicePath_)) return "\\\\.\\COM" + devicePath_.substr(3);
    // Anything else, including a path that already has the prefix, is opened exactly as given.
    return devicePath_;
}

int WinSerialPort::openErrorNumber(unsigned long win32Error) {
    // Only a denial or a sharing violation means another program holds the port (8005); every
    // other refusal, such as a missing device, is 8002.
    return win32Error == ERROR_ACCESS_DENIED || win32Error == ERROR_SHARING_VIOLATION ? 8005 : 8002;
}

void WinSerialPort::setPortOpen(bool open) {
    if (open)
        this->open();
    else
        close();
}

void WinSerialPort::open() {
    // A second open on the same object is refused before the device is touched.
    if (handle_) raise(8005, kSource, "Port already open");
    std::string path = devicePath();
    if (path.empty()) raise(8002, kSource, "Invalid port number");
    unsigned long error = ERROR_SUCCESS;
    void* h = opener_(wideFromUtf8(path), error);
    // A null handle from the opener is treated as a failure, the same as INVALID_HANDLE_VALUE.
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
        if (openErrorNumber(error) == 8005) raise(8005, kSource, "Port already open");
        raise(8002, kSource, "Invalid port number");
    }
    // A file or a device that is not a serial port opens too, but has no device control block.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handleOf(h), &dcb)) {
        // The handle is closed directly because handle_ is not set yet, so close would skip it.
        CloseHandle(handleOf(h));
        raise(8002, kSource, "Invalid port number");
    }
    handle_ = h;
    // Clearing the cached wait forces the first setReadWait to write the time-outs, and no parked
    // byte from an earlier connection survives.
    readWait_.reset();
    waiting_.reset();
    try {
        applySettings();
    } catch (...) {
        // If the settings cannot be applied, the port is closed again, so a failed open leaves
        // PortOpen false.
        close();
        throw;
    }
}

void WinSerialPort::close() {
    if (!handle_) return;
    passOnHeldBeforeClosing();
    // The parked byte belongs to this connection, so it is dropped along with the handle.
    waiting_.reset();
    CloseHandle(handleOf(handle_));
    // A null handle_ makes PortOpen false and CommID -1.
    handle_ = nullptr;
}

void WinSerialPort::requireOpen(const char* member) const {
    // The source names the member, for example "clsComm.Input".
    if (!handle_) raise(8018, std::string(kSource) + "." + member, "Operation valid only when the port is open");
}

intptr_t WinSerialPort::CommID() const { return handle_ ? reinterpret_cast<intptr_t>(handle_) : -1; }

void WinSerialPort::setSettings(const std::string& settings) {
    // The string is parsed and its rate checked before anything changes, so a bad string leaves
    // settings_ as it was.
    LineSettings parsed = LineSettings::parse(settings, std::string(kSource) + ".Settings");
    if (!standardBaud(parsed.baud)) raiseInvalidProperty(std::string(kSource) + ".Settings");
    LineSettings before = settings_;
    settings_ = parsed;
    // On a closed port the settings are only stored and are applied at the next open.
    if (!handle_) return;
    // Held output goes out at the old rate before the new one is applied; if applying fails,
    // settings_ is restored so Settings reports what was stored before.
    passOnHeld();
    try {
        applySettings();
    } catch (...) {
        settings_ = before;
        throw;
    }
}

// Raw bytes both ways: no flow control of either kind, no parity, no character replaced or dropped.
void WinSerialPort::applySettings() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Starts from the driver's current block, so fields not set below keep their values.
    if (!::GetCommState(handleOf(handle_), &dcb)) raiseSystem("GetCommState");
    dcb.BaudRate = static_cast<DWORD>(settings_.baud);
    // Data bits and parity are fixed here; only the rate and the number of stop bits come from
    // settings_.
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = settings_.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    // DTR and RTS are raised and left on; neither is used for handshaking.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(handleOf(handle_), &dcb)) {
        // A parameter the driver refuses is reported as an invalid Settings value, not as a system
        // failure.
        if (GetLastError() == ERROR_INVALID_PARAMETER) raiseInvalidProperty(std::string(kSource) + ".Settings");
        raiseSystem("SetCommState");
    }
    // The write time-out follows the rate: a full held burst at 300 baud takes longer than 5 s.
    readWait_.reset();
    setReadWait(0);
}

void WinSerialPort::setReadWait(unsigned long ms) {
    // An empty readWait_ means the current time-outs are unknown, so the first call always writes
    // them.
    if (readWait_ == ms) return;
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    // MAXDWORD, MAXDWORD, N: a read returns at once with what is there, or with the first byte that
    // arrives within N ms, or with nothing after N ms. MAXDWORD, 0, 0: at once, whatever is there.
    t.ReadTotalTimeoutMultiplier = ms ? MAXDWORD : 0;
    t.ReadTotalTimeoutConstant = ms;
    // The time allowed per byte falls as the rate rises: 20000/300+1 gives 67 ms at 300 baud, 9600
    // gives 3 ms and 115200 gives 1 ms. Taking the max with 1 avoids dividing by zero.
    t.WriteTotalTimeoutMultiplier = static_cast<DWORD>(20000 / std::max<int32_t>(settings_.baud, 1) + 1);
    t.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!SetCommTimeouts(handleOf(handle_), &t)) raiseSystem("SetCommTimeouts");
    // The wait is recorded only after the system accepted it, so after a failure the next call
    // tries again.
    readWait_ = ms;
}

size_t WinSerialPort::systemInputCount() {
    DWORD errors = 0;
    COMSTAT status{};
    // The error flags that ClearCommError returns are not examined. cbInQue counts only the
    // driver's queue, not the parked byte.
    if (!ClearCommError(handleOf(handle_), &errors, &status)) raiseSystem("ClearCommError");
    return status.cbInQue;
}

void WinSerialPort::discardInput() {
    // The parked byte counts as received input, so it is discarded too.
    waiting_.reset();
    if (!PurgeComm(handleOf(handle_), PURGE_RXCLEAR)) raiseSystem("PurgeComm");
}

int16_t WinSerialPort::InBufferCount() {
    requireOpen("InBufferCount");
    passOnHeld();
    // The parked byte counts as waiting: 3 bytes in the queue plus a parked byte report 4. The
    // total is capped at 32767.
    size_t n = systemInputCount() + (waiting_ ? 1 : 0);
    return static_cast<int16_t>(std::min<size_t>(n, SHRT_MAX));
}

void WinSerialPort::setInBufferCount(int16_t n) {
    requireOpen("InBufferCount");
    passOnHeld();
    // Only 0 has an effect, which is to discard the input.
    if (n == 0) discardInput();
}

Bytes WinSerialPort::Input() {
    requireOpen("Input");
    passOnHeld();
    // With InputLen 0, up to 4096 bytes are taken at once. With InputLen 1 and a parked byte, that
    // byte alone is returned and the port is not read.
    size_t want = inputLen_ > 0 ? static_cast<size_t>(inputLen_) : 4096;
    Bytes buf;
    if (waiting_) {
        buf.push_back(*waiting_);
        waiting_.reset();
        if (--want == 0) return buf;
    }
    // A zero read wait makes ReadFile return at once with whatever is queued, possibly nothing.
    setReadWait(0);
    size_t before = buf.size();
    buf.resize(before + want);
    DWORD got = 0;
    if (!ReadFile(handleOf(handle_), buf.data() + before, static_cast<DWORD>(want), &got, nullptr))
        raiseSystem("ReadFile");
    // The buffer shrinks to what actually arrived, so an empty array means nothing was waiting.
    buf.resize(before + got);
    return buf;
}

void WinSerialPort::Output(const Bytes& data) {
    requireOpen("Output");
    sendOrHold(data);
}

// A write may end early (its time-out ran out while the line was slow); the rest follows until a
// write moves nothing at all.
void WinSerialPort::writeAll(const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        DWORD wrote = 0;
        // Chunks are capped at 1 MiB, so each length fits a DWORD.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 20));
        if (!WriteFile(handleOf(handle_), data + done, chunk, &wrote, nullptr)) raiseSystem("WriteFile");
        // A write that moved nothing before its time-out ran out raises 8016 instead of looping
        // forever.
        if (wrote == 0) raise(8016, kSource + std::string(".Output"), "Output timed out");
        done += wrote;
    }
}

void WinSerialPort::setBreak(bool on) {
    requireOpen("Break");
    // Held output is passed on first, so the break follows what was written.
    passOnHeld();
    if (on)
        SetCommBreak(handleOf(handle_));
    else
        ClearCommBreak(handleOf(handle_));
}

void WinSerialPort::ClearInput() {
    requireOpen("ClearInput");
    passOnHeld();
    discardInput();
}

bool WinSerialPort::GetCommState(int32_t& baud) {
    // Failure is reported instead of raised: a closed port, held output that could not be passed
    // on, or a failed query each return false and leave baud untouched.
    if (!passOnHeldQuietly() || !handle_) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handleOf(handle_), &dcb)) return false;
    baud = static_cast<int32_t>(dcb.BaudRate);
    return true;
}

bool WinSerialPort::SetCommState(int32_t baud) {
    if (!passOnHeldQuietly() || !handle_ || baud <= 0) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handleOf(handle_), &dcb)) return false;
    // Only the rate in the driver's current block changes. settings_ is left alone, so Settings
    // still reports the stored rate.
    dcb.BaudRate = static_cast<DWORD>(baud);
    return ::SetCommState(handleOf(handle_), &dcb) != FALSE;
}

bool WinSerialPort::waitForInput(int ms) {
    if (!handle_) return false;
    passOnHeld();
    // A parked byte, or bytes already in the driver's queue, answer at once without a read.
    if (waiting_ || systemInputCount() > 0) return true;
    if (ms <= 0) return false;
    // The timed read returns with the first byte to arrive or after ms; with ms 50 and a byte
    // arriving after 10 ms, it returns true after about 10 ms.
    setReadWait(static_cast<unsigned long>(ms));
    uint8_t byte = 0;
    DWORD got = 0;
    if (!ReadFile(handleOf(handle_), &byte, 1, &got, nullptr)) raiseSystem("ReadFile");
    // The byte read here is parked for the next Input rather than lost.
    if (got == 1) waiting_ = byte;
    return got == 1;
}

}  // namespace vantor
