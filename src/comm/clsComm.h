#pragma once
#include <cstdint>
#include <string>

#include "platform/Bytes.h"

namespace vantor {

// The serial object: the members the protocols rely on, plus a blocking wait so that nobody has to
// spin while a scanner thinks. Failures raise vantor::Error; opening a port that does not exist
// raises 8002 and one that is in use raises 8005.
class clsComm {
public:
    virtual ~clsComm() = default;

    virtual int16_t CommPort() const { return commPort_; }
    virtual void setCommPort(int16_t port) { commPort_ = port; }

    virtual bool PortOpen() const = 0;
    virtual void setPortOpen(bool open) = 0;

    virtual void setInitOption(int v) { initOption_ = v; }
    virtual int InitOption() const { return initOption_; }
    virtual void setOpenOptionA(int v) { openOptionA_ = v; }
    virtual void setOpenOptionB(int v) { openOptionB_ = v; }

    // "9600,N,8,1" and the like; takes effect at once on an open port.
    virtual void setSettings(const std::string& settings) = 0;
    virtual std::string Settings() const = 0;

    // Only 1 is meaningful here: every read of Input returns the oldest waiting byte.
    virtual void setInputLen(int16_t n) { inputLen_ = n; }
    virtual int16_t InputLen() const { return inputLen_; }

    // Received, unread bytes (at most 32767 are reported); setting 0 discards them.
    virtual int16_t InBufferCount() = 0;
    virtual void setInBufferCount(int16_t n) = 0;

    // The oldest waiting byte (InputLen 1), or an empty array when nothing waits.
    virtual Bytes Input() = 0;
    virtual void Output(const Bytes& data) = 0;
    void Output(const std::string& text) { Output(toBytes(text)); }

    virtual void setBreak(bool on) = 0;
    virtual void ClearInput() = 0;

    // The open port's system handle; -1 when closed.
    virtual intptr_t CommID() const = 0;

    // Stand-ins for reading and writing the port's device control block through its handle: only the
    // baud rate is used. They report failure instead of raising.
    virtual bool GetCommState(int32_t& baud) = 0;
    virtual bool SetCommState(int32_t baud) = 0;

    // Blocks until input is waiting or ms milliseconds passed; true when input is waiting.
    virtual bool waitForInput(int ms) = 0;

    // Between these two calls a port may hold back what Output is given and hand it to the system in
    // one piece, so that a block written one helper call per byte costs one system write, not one
    // per byte. Every other member passes on what is held before it acts, so nothing is ever read,
    // reconfigured or closed ahead of what was written. Bursts nest; the outermost end passes on the
    // rest. endOutputBurst never raises: a write that fails there is raised by the next call.
    // Use OutputBurst rather than calling these directly, and never wait inside a burst.
    virtual void beginOutputBurst() {}
    virtual void endOutputBurst() noexcept {}

protected:
    int16_t commPort_ = 1;
    int initOption_ = 0;
    int openOptionA_ = 0;
    int openOptionB_ = 0;
    int16_t inputLen_ = 0;
};

// Parses "baud,parity,data,stop"; raises 380 for anything else. Only N, 8 and 1 or 2 are accepted
// because no scanner speaks anything else.
struct LineSettings {
    int32_t baud = 9600;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
    static LineSettings parse(const std::string& text, const std::string& source);
    std::string text() const;
};

}  // namespace vantor
