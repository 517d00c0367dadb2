#pragma once
#include <cstdint>
#include <string>

#include "sim/DeviceModel.h"
#include "sim/ModelRegistry.h"

namespace vantor::sim {

// How a simulated scanner takes part in the common flash-mode handshake.
struct BootLoaderConfig {
    // Answered to "I": one byte, or two for the scanners whose identity does not start with "00".
    Bytes identity{0x0C};
    // Answered to "B"; a text shorter than five characters is closed with XON, as the loader does.
    std::string baseNumber = "12345";
    // Running firmware answers "FLASH" with XON on this attempt (1..3) and refuses the earlier ones
    // with flashRefusal; 0 refuses every attempt.
    int flashAnswerOnTry = 1;
    uint8_t flashRefusal = 0x15;
    // Whether firmware is running that understands "FLASH"/"FLAS2" (user mode), and whether the ROM
    // loader listens for the 0x00 wake-up (boot-loader mode). A real scanner is in one or the other;
    // the default answers both so one model serves either host choice.
    bool firmwareRunning = true;
    bool romListening = true;
    // The ROM loader hears bytes only at romBaud; the uploaded loader only at loaderBaud.
    int32_t romBaud = 9600;
    int32_t loaderBaud = 38400;
    // The scanner's thinking time before each answer.
    double answerDelayMs = 1;

    // Reads the common options: id ("000C" is one byte, "3A07" two), base, flashAnswerOnTry and the
    // extra keys romBaud, loaderBaud, flashRefusal, firmware (0/1) and rom (0/1). Throws
    // std::invalid_argument naming the option that is malformed.
    static BootLoaderConfig fromOptions(const DeviceOptions& options);
};

// The scanner's side of the common handshake: entering flash mode from running firmware ("FLASH" with
// XON on the configured try, "FLAS2" then "U" or "K" for the coprocessor), the ROM loader's wake-up
// (0x00 answered with 0x00 at the ROM rate, 0x55 answered with 0xAA, the byte count echoed high byte
// first, each boot-loader byte echoed, a closing 0xAA), and once the loader runs at 38400 the
// generic commands "I" (identity), "B" (base number), ACK (link test, XON) and "X" (back to scan
// mode). It keeps the uploaded boot image and notices a host that did not move to the loader's rate.
//
// Families derive from it and override consumeLoader() for their own commands, passing every byte
// they do not know on to this class.
//
// Fault-plan step names:
//   "flash"          the XON to "FLASH" (on the answering try)
//   "flash-refusal"  the answer to a "FLASH" try before the answering one
//   "flas2"          the XON to "FLAS2"
//   "wake"           the 0x00 answer to the first wake-up 0x00 (later zeros before 0x55 go unanswered)
//   "sync"           the 0xAA answer to 0x55 (or to "K" after "FLAS2")
//   "length-high"    the echoed high byte of the byte count
//   "length-low"     the echoed low byte of the byte count
//   "echo <i>"       the echo of boot-loader byte i (from 0)
//   "boot-done"      the closing 0xAA after the last boot-loader byte
//   "id"             the identity bytes answered to "I"
//   "base"           the base-number text answered to "B"
//   "test"           the XON answered to ACK
class BootLoaderModel : public DeviceModel {
public:
    enum class State {
        Scan,         // firmware (or nothing) running; listening for FLASH/FLAS2 and the wake-up
        Coprocessor,  // "FLAS2" answered; waiting for "U" or "K"
        Woken,        // the ROM answered the wake-up; waiting for 0x55
        Length,       // waiting for the two bytes of the boot-loader byte count
        Upload,       // receiving and echoing the boot loader
        Loader,       // the flash loader runs at the loader rate
    };

    explicit BootLoaderModel(BootLoaderConfig config = {});
    // The configuration read from the options, and the options' fault plan.
    explicit BootLoaderModel(const DeviceOptions& options);

    const BootLoaderConfig& config() const { return config_; }
    State state() const { return state_; }
    bool inFlashMode() const { return state_ == State::Loader; }
    // The boot loader as far as it was received, and whether it arrived whole.
    const Bytes& bootImage() const { return bootImage_; }
    bool bootLoaded() const { return bootLoaded_; }
    // The byte count that the host announced for the boot loader.
    int bootLength() const { return bootLength_; }
    // "FLASH" attempts seen since the host last opened its port.
    int flashTries() const { return flashTries_; }
    bool coprocessor() const { return coprocessor_; }
    // Bytes that arrived while the host's rate did not match the rate the scanner listens at; the
    // scanner hears them as noise and ignores them.
    long wrongBaudBytes() const { return wrongBaudBytes_; }
    // Bytes the loader did not understand.
    long unknownBytes() const { return unknownBytes_; }
    int exits() const { return exits_; }
    int exitCommands() const override { return exits_; }

    void onOpen(DeviceLine& line) override;

protected:
    // The loaders' answers: XON takes a step, NAK refuses one, ACK closes one; CR ends a text.
    static constexpr uint8_t kXon = 0x11;
    static constexpr uint8_t kNak = 0x15;
    static constexpr uint8_t kAck = 0x06;
    static constexpr uint8_t kCr = 0x0D;

    void consume(uint8_t byte, DeviceLine& line) override;

    // A byte for the running flash loader. The generic loader knows "I", "B", ACK and "X"; families
    // handle their own commands and pass every other byte on to this implementation.
    virtual void consumeLoader(uint8_t byte, DeviceLine& line);

    // Answers a step after the scanner's thinking time.
    bool answer(const std::string& step, const Bytes& bytes, DeviceLine& line) {
        return reply(step, bytes, line, config_.answerDelayMs);
    }
    bool answer(const std::string& step, uint8_t byte, DeviceLine& line) { return answer(step, Bytes{byte}, line); }
    void noteUnknown() { ++unknownBytes_; }
    // The loader returns to scan mode (after "X").
    void leaveLoader() { state_ = State::Scan; }

private:
    void consumeScan(uint8_t byte, DeviceLine& line);
    void consumeCoprocessor(uint8_t byte, DeviceLine& line);
    void consumeWoken(uint8_t byte, DeviceLine& line);
    void consumeLength(uint8_t byte, DeviceLine& line);
    void consumeUpload(uint8_t byte, DeviceLine& line);
    bool hears(int32_t baud, DeviceLine& line);
    void wake(DeviceLine& line);
    void flashCommand(DeviceLine& line);

    BootLoaderConfig config_;
    State state_ = State::Scan;
    std::string recent_;  // the last characters heard in scan mode, for FLASH/FLAS2
    Bytes lengthBytes_;
    Bytes bootImage_;
    int bootLength_ = -1;
    bool bootLoaded_ = false;
    int flashTries_ = 0;
    bool coprocessor_ = false;
    long wrongBaudBytes_ = 0;
    long unknownBytes_ = 0;
    int exits_ = 0;
};

}  // namespace vantor::sim
