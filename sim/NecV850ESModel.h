#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "sim/DeviceModel.h"
#include "sim/ModelRegistry.h"

namespace vantor::sim {

// The boot loader of the NEC V850ES scanners, seen from the scanner.
//
// The scanner starts with its application running at 9600 baud. It reaches the boot loader either
// by the wake-up word ESC "QUVEX" (the loader listens for it at power-up; `wakeAfter` words are
// ignored first, as if the user switched the scanner on late) or, from the application, by "FLASH"
// (answered XON) or "FLAS2" (answered XON, then "U" answered XON). In the loader:
//   ACK -> XON; "S" + four bytes (an index into the baud table) -> XON, then the loader listens at
//   that rate: bytes the host sends at another rate arrive garbled and are ignored (counted);
//   "B" / "U" -> the five characters of the boot-loader / main-code version; "I" -> the identity
//   (one byte when its high byte is 0, else two); "P" -> XON, then three target bytes and three
//   length bytes -> XON, then blocks: XON, up to blockSize data bytes, a 16-bit sum; a wrong sum is
//   answered XOFF and the block is expected again; "R" or "X" restart the scanner: after
//   `restartMs` it runs the loader again at 9600 if the last pass wrote the boot-loader region of a
//   two-pass model, else its application; the loader answers each "C" probe with XON.
//
// Fault-plan steps: "wake N" (N-th answered wake-up word), "flash", "flas2", "flas2-u", "ack",
// "baud" ("restart-baud" once the scanner has restarted), "boot-version", "main-version",
// "identity", "program", "length", "block N" (N counts blocks over the whole session; an XOFF
// resend keeps the number; resend:K answers XOFF K times), "restart" (silent: the scanner never
// comes back), "probe N" (N-th "C"), "done-ack 1", "done-ack 2" (the ACKs after a program pass).
//
// Options (DeviceOptions): id (default: the model number as four hex digits), flashAnswerOnTry
// (which "FLASH" gets its XON; 0 = never). Extra: bootVersion, mainVersion (five characters;
// padded with blanks or cut), wakeAfter (a number, or "never"), restartMs (default 300).
class NecV850ESModel : public DeviceModel {
public:
    NecV850ESModel(int32_t scannerModel, const DeviceOptions& options);

    // One "P": where it went, how long it was announced, what arrived in accepted blocks.
    struct Pass {
        uint32_t target = 0;
        uint32_t length = 0;
        Bytes data;
        bool complete = false;
    };
    const std::vector<Pass>& passes() const { return passes_; }
    // The data of every complete pass by its target.
    std::map<uint32_t, Bytes> written() const;
    // Loader commands in the order received ("B", "U", "P", "X", "R", "C", "S", "I", ACK as '!').
    const std::string& commands() const { return commands_; }

    int wakeWords() const { return wakeWords_; }
    int baudMismatches() const { return baudMismatches_; }
    int restarts() const { return restarts_; }
    int xoffsSent() const { return xoffs_; }
    int32_t deviceBaud() const { return deviceBaud_; }
    bool inLoader() const;
    // The scanner left the loader for its application with "X" (or a restart).
    bool runningApplication() const {
        return state_ == State::App || (state_ == State::Restarting && afterRestart_ == State::App);
    }
    int blockSize() const { return blockSize_; }

    void onBreak(DeviceLine& line) override;

protected:
    void consume(uint8_t byte, DeviceLine& line) override;

private:
    enum class State { App, AfterFlas2, Restarting, Loader, BaudArgs, ProgramArgs, BlockStart, BlockData, BlockChecksum };

    void inApplication(uint8_t byte, DeviceLine& line);
    void onWakeWord(DeviceLine& line);
    void inLoaderCommand(uint8_t byte, DeviceLine& line);
    void onBaudArgs(uint8_t byte, DeviceLine& line);
    void onProgramArgs(uint8_t byte, DeviceLine& line);
    void onBlockByte(uint8_t byte, DeviceLine& line);
    void finishBlock(DeviceLine& line);
    void restart(DeviceLine& line);
    // Follows ESC "QUVEX"; true while the byte belongs to a wake-up word.
    bool trackWakeWord(uint8_t byte, DeviceLine& line);

    int blockSize_;
    uint32_t bootTarget_;  // the boot-loader region of a two-pass model; 0 for single-pass ones
    std::string id_;
    std::string bootVersion_;
    std::string mainVersion_;
    int wakeAfter_ = 0;
    double restartMs_ = 300;
    int flashAnswerOnTry_ = 1;

    State state_ = State::App;
    State afterRestart_ = State::App;
    double readyAt_ = 0;
    int32_t deviceBaud_ = 9600;
    std::string recent_;  // the last letters received by the application
    int escIndex_ = 0;    // position in ESC "QUVEX" reached so far
    Bytes args_;
    Bytes block_;
    size_t blockExpected_ = 0;
    int blocksAccepted_ = 0;
    bool loaderNeeded_ = false;
    bool programmed_ = false;

    std::vector<Pass> passes_;
    std::string commands_;
    int wakeWords_ = 0;
    int wakeAnswers_ = 0;
    int flashCommands_ = 0;
    int probes_ = 0;
    int doneAcks_ = 0;
    int baudMismatches_ = 0;
    int restarts_ = 0;
    int xoffs_ = 0;
};

}  // namespace vantor::sim
