/*
 * Simulates a boot loader as a byte-driven state machine: consume() dispatches each byte on
 * state_, first matching the wake word and a 'U' sync at 9600 baud, then single-letter commands at
 * 38400. Erase is confirmed by two 0xFF bytes; program takes a six-byte header, blocks of up to
 * 128 bytes each opened by XON, and a two-byte checksum; 'X' exits. Each accepted step goes
 * through answer(), which moves to one state when reply() returns true and to a fallback
 * otherwise. The programmed bytes, block sizes, erase count and checksum outcome are kept for
 * inspection.
 */
#include "sim/SiLabsLoaderModel.h"

#include <algorithm>
#include <stdexcept>

namespace vantor::sim {

namespace {
constexpr uint8_t kXOn = 0x11;
constexpr uint8_t kLoaderNak = 0x15;
constexpr uint32_t kBlockSize = 128;
constexpr int32_t kWakeBaud = 9600;
constexpr int32_t kLoaderBaud = 38400;
const std::string kWakeWord = "FLAS2";
}  // namespace

void SiLabsLoaderModel::onBreak(DeviceLine&) {
    // Restarts the wake search from its first letter and clears the exit flag.
    state_ = State::Wake;
    wakeMatched_ = 0;
    exited_ = false;
}

int32_t SiLabsLoaderModel::loaderBaud() const {
    // The rate follows the state alone: wake and sync run at 9600, everything after the 'U' is
    // answered at 38400.
    return state_ == State::Wake || state_ == State::Sync ? kWakeBaud : kLoaderBaud;
}

void SiLabsLoaderModel::answer(const std::string& step, uint8_t byte, DeviceLine& line, State next, State onFault,
                               double delayMs) {
    // reply()'s return picks the state: true moves to next, false to onFault.
    state_ = reply(step, byte, line, delayMs) ? next : onFault;
}

void SiLabsLoaderModel::consume(uint8_t byte, DeviceLine& line) {
    if (line.hostBaud() != loaderBaud()) {
        // A byte at the other rate only counts as noise and leaves the state untouched.
        ++noise_;
        return;
    }
    switch (state_) {
        case State::Wake:
            if (byte == static_cast<uint8_t>(kWakeWord[wakeMatched_])) {
                if (++wakeMatched_ == kWakeWord.size()) {
                    wakeMatched_ = 0;
                    answer("FLAS2", kXOn, line, State::Sync, State::Wake);
                }
            } else {
                // On a mismatch the search restarts, keeping one letter if the byte is itself the
                // first: in "FLFLAS2" the second F restarts at 1 and the word still matches.
                wakeMatched_ = byte == static_cast<uint8_t>(kWakeWord[0]) ? 1 : 0;
            }
            return;
        case State::Sync:
            // While syncing, any byte but 'U' is dropped without an answer.
            if (byte != 'U') return;
            answer("U", kXOn, line, State::Command, State::Wake, uReplyDelayMs_);
            return;
        case State::Command:
            onCommand(byte, line);
            return;
        case State::EraseConfirm:
            pending_.push_back(byte);
            if (pending_.size() < 2) return;
            // Anything but two 0xFF bytes cancels the erase with a NAK.
            if (pending_ != Bytes{0xFF, 0xFF}) {
                state_ = State::Command;
                line.send(Bytes{kLoaderNak});
                return;
            }
            ++erases_;
            // A confirmed erase drops what was programmed and the last checksum outcome.
            programmed_.clear();
            blockSizes_.clear();
            checksumMatched_ = false;
            answer("erase2", kXOn, line, State::Command, State::Command);
            return;
        case State::Header:
            onHeader(byte, line);
            return;
        case State::BlockStart:
            // A block not opened by XON abandons the transfer with a NAK.
            if (byte != kXOn) {
                state_ = State::Command;
                line.send(Bytes{kLoaderNak});
                return;
            }
            blockFill_ = 0;
            state_ = State::BlockData;
            return;
        case State::BlockData:
            onBlockData(byte, line);
            return;
        case State::Checksum:
            onChecksum(byte, line);
            return;
    }
}

void SiLabsLoaderModel::onCommand(uint8_t byte, DeviceLine& line) {
    // Every command byte, known or not, is logged.
    commands_.push_back(static_cast<char>(byte));
    switch (byte) {
        case 'E':
            pending_.clear();
            answer("erase", kXOn, line, State::EraseConfirm, State::Command);
            return;
        case 'P':
            pending_.clear();
            answer("program", kXOn, line, State::Header, State::Command);
            return;
        case 'X':
            // Exit returns to the wake state without an answer.
            exited_ = true;
            state_ = State::Wake;
            return;
        default:
            line.send(Bytes{kLoaderNak});
            return;
    }
}

void SiLabsLoaderModel::onHeader(uint8_t byte, DeviceLine& line) {
    pending_.push_back(byte);
    if (pending_.size() < 6) return;
    // Both fields are 24-bit big-endian: 01 00 00 00 01 00 gives start 0x010000 and length 256.
    start_ = uint32_t(pending_[0]) << 16 | uint32_t(pending_[1]) << 8 | pending_[2];
    length_ = uint32_t(pending_[3]) << 16 | uint32_t(pending_[4]) << 8 | pending_[5];
    received_ = 0;
    sum_ = 0;
    pending_.clear();
    // A zero length skips straight to the checksum.
    answer("header", kXOn, line, length_ == 0 ? State::Checksum : State::BlockStart, State::Command);
}

void SiLabsLoaderModel::onBlockData(uint8_t byte, DeviceLine& line) {
    programmed_.push_back(byte);
    // A 16-bit sum that wraps at 65536.
    sum_ = static_cast<uint16_t>(sum_ + byte);
    ++received_;
    ++blockFill_;
    // received_ - blockFill_ is what earlier blocks took, so a block closes at 128 bytes or at the
    // remainder: a length of 300 gives blocks of 128, 128 and 44, the last leading to the
    // checksum.
    if (blockFill_ < static_cast<int>(std::min(kBlockSize, length_ - (received_ - blockFill_)))) return;
    blockSizes_.push_back(blockFill_);
    answer("block " + std::to_string(blockSizes_.size()), kXOn, line,
           received_ == length_ ? State::Checksum : State::BlockStart, State::Command);
}

void SiLabsLoaderModel::onChecksum(uint8_t byte, DeviceLine& line) {
    pending_.push_back(byte);
    if (pending_.size() < 2) return;
    // High byte first; a match answers XON, a mismatch NAK, and both return to commands.
    checksumReceived_ = static_cast<uint16_t>(pending_[0] << 8 | pending_[1]);
    pending_.clear();
    checksumMatched_ = checksumReceived_ == sum_;
    answer("checksum", checksumMatched_ ? kXOn : kLoaderNak, line, State::Command, State::Command);
}

std::unique_ptr<SiLabsLoaderModel> MakeSiLabsDeviceModel(const DeviceOptions& options) {
    double uDelay = 0;
    // Without "u-delay-ms" the answer to 'U' has no delay; text that stod rejects raises
    // invalid_argument quoting it.
    if (auto it = options.extra.find("u-delay-ms"); it != options.extra.end()) {
        try {
            uDelay = std::stod(it->second);
        } catch (const std::exception&) {
            throw std::invalid_argument("u-delay-ms must be a number of milliseconds, not '" + it->second + "'");
        }
    }
    auto model = std::make_unique<SiLabsLoaderModel>(uDelay);
    model->faults = options.faults;
    return model;
}

}  // namespace vantor::sim
