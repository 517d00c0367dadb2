#pragma once
#include <functional>
#include <optional>
#include <string>

#include "comm/SerialPort.h"
#include "platform/Error.h"

namespace vantor {

// clsComm on a Windows COM port.
//
// Which device a port number opens: an explicit name given with setDevicePath() always wins ("COM3"
// and "com12" mean \\.\COM3 and \\.\COM12; anything else, such as \\.\COM3 or another device path,
// is opened as given); else port N opens \\.\COMN. Windows opens COM ports exclusively, so a port
// that another program holds is refused with 8005 (ERROR_ACCESS_DENIED); one that does not exist
// is 8002.
//
// Waiting for input does not spin: the wait is one read of a single byte with read time-outs set so
// that it returns as soon as a byte arrives or the wait is over; that byte is kept for the next
// Input.
class WinSerialPort : public SerialPort {
public:
    // How the port reaches CreateFileW: the system handle (a HANDLE) or INVALID_HANDLE_VALUE with
    // the system's error code in `error`. A stand-in lets the tests see what each refusal becomes.
    using Opener = std::function<void*(const std::wstring& device, unsigned long& error)>;

    WinSerialPort();
    explicit WinSerialPort(Opener opener);
    ~WinSerialPort() override;
    WinSerialPort(const WinSerialPort&) = delete;
    WinSerialPort& operator=(const WinSerialPort&) = delete;

    void setDevicePath(const std::string& path) override { devicePath_ = path; }
    std::string devicePath() const override;
    static std::string deviceForPort(int port);
    // The error number an opening that the system refused with `win32Error` raises (8005 or 8002).
    static int openErrorNumber(unsigned long win32Error);

    bool PortOpen() const override { return handle_ != nullptr; }
    void setPortOpen(bool open) override;
    void setSettings(const std::string& settings) override;
    std::string Settings() const override { return settings_.text(); }
    int16_t InBufferCount() override;
    void setInBufferCount(int16_t n) override;
    Bytes Input() override;
    void Output(const Bytes& data) override;
    using clsComm::Output;
    void setBreak(bool on) override;
    void ClearInput() override;
    intptr_t CommID() const override;
    bool GetCommState(int32_t& baud) override;
    bool SetCommState(int32_t baud) override;
    bool waitForInput(int ms) override;
    // How long one write may take before Output gives up (the line is stuck or flow-controlled).
    static constexpr unsigned long kWriteTimeoutMs = 5000;

private:
    bool lineOpen() const override { return handle_ != nullptr; }
    void writeAll(const uint8_t* data, size_t size) override;
    void open();
    void close();
    void applySettings();
    void requireOpen(const char* member) const;
    // Read time-outs: 0 returns at once with what is waiting; N waits up to N ms for a first byte.
    void setReadWait(unsigned long ms);
    size_t systemInputCount();
    void discardInput();

    Opener opener_;
    std::string devicePath_;
    LineSettings settings_;
    void* handle_ = nullptr;
    std::optional<unsigned long> readWait_;
    // A byte that a wait read ahead of Input.
    std::optional<uint8_t> waiting_;
};

}  // namespace vantor
