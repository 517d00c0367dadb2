/*
 * Simulates the NEC V850ES scanner as one state machine. consume first holds bytes while the
 * scanner restarts and drops bytes sent at the wrong rate. It then sends each byte to the handler
 * for the current state. The application watches for "FLASH", "FLAS2" and the wake-up word. The
 * loader handles single-byte commands, while args_ gathers multi-byte arguments: the baud index,
 * the program header and then each block's sum. Each "P" adds a Pass that fills block by block.
 * restart then picks between the loader and the application for the next power-up.
 */
#include "sim/NecV850ESModel.h"

#include <algorithm>

#include "comm/clsComm.h"
#include "control/ScannerType.h"
#include "platform/Error.h"
#include "scanners/NecV850ESWire.h"

namespace vantor::sim {

namespace {

constexpr uint8_t kNak = 0x15;
constexpr int32_t kPowerUpBaud = 9600;

std::string fiveCharacters(std::string text) {
    // Pads with blanks or cuts to the version length: "B1" becomes "B1" and three blanks.
    text.resize(nec::kVersionLength, ' ');
    return text;
}

std::string option(const DeviceOptions& o, const std::string& name, const std::string& fallback) {
    auto it = o.extra.find(name);
    return it == o.extra.end() ? fallback : it->second;
}

uint32_t threeBytes(const Bytes& b, size_t from) {
    // Big-endian 24 bits: {0x01, 0x02, 0x03} gives 0x010203.
    return (uint32_t{b[from]} << 16) | (uint32_t{b[from + 1]} << 8) | b[from + 2];
}

}  // namespace

NecV850ESModel::NecV850ESModel(int32_t scannerModel, const DeviceOptions& options) {
    faults = options.faults;
    blockSize_ = scannerModel == Petrel_RevK ? 1024 : 256;
    bootTarget_ = scannerModel == Petrel_RevK ? 0xFFB000 : scannerModel == AVOCET_CP ? 0xFC0000 : 0;
    // With no id given, the model number's low 16 bits become four hex digits.
    id_ = options.id.empty() ? hexPadded(static_cast<uint32_t>(scannerModel) & 0xFFFF, 4) : options.id;
    bootVersion_ = fiveCharacters(option(options, "bootVersion", "B1.00"));
    mainVersion_ = fiveCharacters(option(options, "mainVersion", "M1.00"));
    std::string wake = option(options, "wakeAfter", "0");
    // "never" gives -1, so the application never answers a wake-up word; any other text goes to
    // std::stoi, which throws on a non-number.
    wakeAfter_ = wake == "never" ? -1 : std::stoi(wake);
    restartMs_ = std::stod(option(options, "restartMs", "300"));
    flashAnswerOnTry_ = options.flashAnswerOnTry;
}

std::map<uint32_t, Bytes> NecV850ESModel::written() const {
    std::map<uint32_t, Bytes> out;
    for (const Pass& p : passes_)
        if (p.complete) out[p.target] = p.data;
    return out;
}

bool NecV850ESModel::inLoader() const { return state_ != State::App && state_ != State::AfterFlas2 && state_ != State::Restarting; }

void NecV850ESModel::onBreak(DeviceLine&) {
    // A break clears partly received "FLASH" or "FLAS2" letters, but only while the application
    // runs.
    if (state_ == State::App) recent_.clear();
}

void NecV850ESModel::consume(uint8_t byte, DeviceLine& line) {
    if (state_ == State::Restarting) {
        // Bytes that arrive before readyAt_ are lost. The first byte after it finishes the restart
        // and is then handled at the power-up rate.
        if (line.now() < readyAt_) return;  // still booting: nothing is listening
        state_ = afterRestart_;
        deviceBaud_ = kPowerUpBaud;
    }
    // A byte sent at another rate than the scanner listens at arrives as noise.
    if (line.hostBaud() != deviceBaud_) {
        // Counted and dropped, not passed to any state.
        ++baudMismatches_;
        return;
    }
    switch (state_) {
        case State::App:
            inApplication(byte, line);
            break;
        case State::AfterFlas2:
            // Only the main-version command moves on from here; every other byte is ignored.
            if (byte == nec::kCmdMainVersion && reply("flas2-u", nec::kXOn, line)) state_ = State::Loader;
            break;
        case State::Restarting:
            break;
        case State::Loader:
            inLoaderCommand(byte, line);
            break;
        case State::BaudArgs:
            onBaudArgs(byte, line);
            break;
        case State::ProgramArgs:
            onProgramArgs(byte, line);
            break;
        case State::BlockStart:
        case State::BlockData:
        case State::BlockChecksum:
            onBlockByte(byte, line);
            break;
    }
}

// ---- The application, and the ways into the loader ---------------------------------------------

void NecV850ESModel::inApplication(uint8_t byte, DeviceLine& line) {
    if (trackWakeWord(byte, line)) return;
    recent_ += static_cast<char>(byte);
    // Keeps the last five letters, so "xFLASH" still ends as "FLASH".
    if (recent_.size() > 5) recent_.erase(0, recent_.size() - 5);
    if (recent_ == "FLASH") {
        recent_.clear();
        ++flashCommands_;
        // With flashAnswerOnTry 2, the first "FLASH" is counted and ignored and the second gets
        // XON; with 0 none ever does.
        if (flashAnswerOnTry_ == 0 || flashCommands_ < flashAnswerOnTry_) return;
        if (reply("flash", nec::kXOn, line)) state_ = State::Loader;
    } else if (recent_ == "FLAS2") {
        recent_.clear();
        if (reply("flas2", nec::kXOn, line)) state_ = State::AfterFlas2;
    }
}

bool NecV850ESModel::trackWakeWord(uint8_t byte, DeviceLine& line) {
    // An ESC at any point starts matching over, even in the middle of a word.
    if (byte == nec::kEsc) {
        escIndex_ = 1;
        return true;
    }
    if (escIndex_ == 0) return false;
    // escIndex_ 1 means ESC was seen, so the next letter expected is the word's first; on a
    // mismatch the byte is returned to the caller as an ordinary byte.
    if (byte != static_cast<uint8_t>(nec::kWakeWord[static_cast<size_t>(escIndex_ - 1)])) {
        escIndex_ = 0;
        return false;
    }
    // For a five-letter word, the fifth letter raises escIndex_ to 6, which passes the size, so
    // the word is complete.
    if (++escIndex_ <= static_cast<int>(nec::kWakeWord.size())) return true;
    escIndex_ = 0;
    onWakeWord(line);
    return true;
}

void NecV850ESModel::onWakeWord(DeviceLine& line) {
    ++wakeWords_;
    // With wakeAfter 2, the application ignores the first two words and answers the third; in any
    // other state every complete word is answered.
    if (state_ == State::App && (wakeAfter_ < 0 || wakeWords_ <= wakeAfter_)) return;  // still switched off
    ++wakeAnswers_;
    if (reply("wake " + std::to_string(wakeAnswers_), nec::kXOn, line)) state_ = State::Loader;
}

// ---- The loader ---------------------------------------------------------------------------------

void NecV850ESModel::inLoaderCommand(uint8_t byte, DeviceLine& line) {
    if (trackWakeWord(byte, line)) return;
    // ACK is recorded as '!' so that commands() stays printable.
    commands_ += byte == nec::kAck ? '!' : static_cast<char>(byte);
    switch (byte) {
        case nec::kAck:
            // After a program pass, ACKs are numbered so each one can be faulted on its own;
            // restart resets the count.
            if (!programmed_)
                reply("ack", nec::kXOn, line);
            else
                reply("done-ack " + std::to_string(++doneAcks_), nec::kXOn, line);
            break;
        case nec::kCmdBaudRate:
            args_.clear();
            state_ = State::BaudArgs;
            break;
        case nec::kCmdBootVersion:
            reply("boot-version", toBytes(bootVersion_), line);
            break;
        case nec::kCmdMainVersion:
            reply("main-version", toBytes(mainVersion_), line);
            break;
        case 'I': {
            uint32_t id = static_cast<uint32_t>(std::stoul(id_, nullptr, 16));
            // The id "0028" gives 0x28, one byte; "1234" gives the two bytes 0x12 and 0x34.
            Bytes answer = id > 0xFF ? Bytes{static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)}
                                     : Bytes{static_cast<uint8_t>(id)};
            reply("identity", answer, line);
            break;
        }
        case nec::kCmdProgram:
            if (reply("program", nec::kXOn, line)) {
                args_.clear();
                state_ = State::ProgramArgs;
            }
            break;
        case nec::kCmdExit:
        case nec::kCmdReset:
            restart(line);
            break;
        case nec::kCmdRestartProbe:
            reply("probe " + std::to_string(++probes_), nec::kXOn, line);
            break;
        default:
            break;  // the loader ignores what it does not know
    }
}

void NecV850ESModel::onBaudArgs(uint8_t byte, DeviceLine& line) {
    args_.push_back(byte);
    if (args_.size() < 4) return;
    // The loader goes back to taking commands whether or not the index is valid.
    state_ = State::Loader;
    // The index is a big-endian 32-bit number built from the four argument bytes.
    uint32_t index = (uint32_t{args_[0]} << 24) | threeBytes(args_, 1);
    std::string step = restarts_ > 0 ? "restart-baud" : "baud";
    // An index past the table is answered NAK and the rate is left unchanged.
    if (index >= nec::kBaudTable.size()) {
        reply(step, kNak, line);
        return;
    }
    // The answer still goes out at the old rate; the loader listens at the new one from then on.
    if (reply(step, nec::kXOn, line))
        deviceBaud_ = LineSettings::parse(nec::kBaudTable[index], "NecV850ESModel").baud;
}

void NecV850ESModel::onProgramArgs(uint8_t byte, DeviceLine& line) {
    args_.push_back(byte);
    // The six bytes are three for the target and three for the length.
    if (args_.size() < 6) return;
    Pass pass;
    pass.target = threeBytes(args_, 0);
    pass.length = threeBytes(args_, 3);
    passes_.push_back(pass);
    // Set even if the reply below is faulted, so later ACKs are numbered as done-acks.
    programmed_ = true;
    if (!reply("length", nec::kXOn, line)) {
        state_ = State::Loader;
        return;
    }
    // A zero-length pass is complete at once and no blocks are expected.
    if (pass.length == 0) {
        passes_.back().complete = true;
        state_ = State::Loader;
        return;
    }
    state_ = State::BlockStart;
}

void NecV850ESModel::onBlockByte(uint8_t byte, DeviceLine& line) {
    Pass& pass = passes_.back();
    switch (state_) {
        case State::BlockStart:
            if (byte != nec::kXOn) return;  // noise before a block start is not data
            block_.clear();
            // The last block is shorter: a length of 600 with 256-byte blocks gives blocks of 256,
            // 256 and 88 bytes.
            blockExpected_ = std::min<size_t>(static_cast<size_t>(blockSize_), pass.length - pass.data.size());
            state_ = State::BlockData;
            break;
        case State::BlockData:
            block_.push_back(byte);
            if (block_.size() == blockExpected_) {
                args_.clear();
                state_ = State::BlockChecksum;
            }
            break;
        case State::BlockChecksum:
            args_.push_back(byte);
            // The sum is two bytes, high byte first.
            if (args_.size() == 2) finishBlock(line);
            break;
        default:
            break;
    }
}

void NecV850ESModel::finishBlock(DeviceLine& line) {
    Pass& pass = passes_.back();
    uint32_t sum = 0;
    for (uint8_t b : block_) sum += b;
    uint32_t received = (uint32_t{args_[0]} << 8) | args_[1];
    std::string step = "block " + std::to_string(blocksAccepted_ + 1);
    // Set before the outcome is known, so both a resend and the next block begin by waiting for
    // XON.
    state_ = State::BlockStart;
    // A block summing to 70000 must carry 4464, which is 70000 mod 65536. A bad sum, or a resend
    // the fault plan asks for, sends XOFF and keeps the block number.
    if (received != sum % 65536 || wantsResend(step)) {
        ++xoffs_;
        line.send(Bytes{nec::kXOff});
        return;
    }
    // If the reply is withheld, the block is not counted and its data is not stored.
    if (!reply(step, nec::kXOn, line)) return;
    ++blocksAccepted_;
    pass.data.insert(pass.data.end(), block_.begin(), block_.end());
    if (pass.data.size() < pass.length) return;
    pass.complete = true;
    // Only the pass that completes last decides whether the next restart comes up in the loader.
    loaderNeeded_ = bootTarget_ != 0 && pass.target == bootTarget_;
    state_ = State::Loader;
}

// The scanner reboots: the new boot loader comes up (and waits for the main code) when the pass
// before wrote it; otherwise the application runs.
void NecV850ESModel::restart(DeviceLine& line) {
    ++restarts_;
    // The reply carries no bytes; it gives the fault plan a "restart" step.
    reply("restart", Bytes{}, line);
    // The next power-up is decided here, and the flags are cleared so the one after that starts
    // fresh.
    afterRestart_ = loaderNeeded_ ? State::Loader : State::App;
    loaderNeeded_ = false;
    programmed_ = false;
    doneAcks_ = 0;
    escIndex_ = 0;
    recent_.clear();
    // restartMs is in milliseconds, while now() counts seconds.
    readyAt_ = line.now() + restartMs_ / 1000.0;
    state_ = State::Restarting;
}

}  // namespace vantor::sim
