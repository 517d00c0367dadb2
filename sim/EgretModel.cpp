/*
 * Simulates a file-system loader on top of the common boot-loader handshake. consumeLoader()
 * dispatches each byte by state_. Command bytes go to command(), which starts collecting a
 * CR-ended text or begins a transfer. Text bytes gather in collected_ until CR, when textDone()
 * acts on text_. Data bytes fill blocks, and two Checksum bytes end the transfer. Every answer
 * goes through say(), which applies the fault plan and returns to Command state when a reply is
 * spoiled. Finished files go to files_ by name or to dataOnly_ by command letter.
 */
#include "sim/EgretModel.h"

#include <stdexcept>

namespace vantor::sim {

namespace {

// Command letters that skip the name and time stamp and go straight to the transfer; their files
// are kept by letter.
const std::string kDataOnlyKinds = "KLNVU";
// Names and lengths are short; a text that never ends is noise.
constexpr size_t kLongestText = 4096;

EgretModel::Storage storageFrom(const DeviceOptions& options) {
    EgretModel::Storage s;
    for (const auto& [key, value] : options.extra) {
        if (key == "block") {
            s.blockSize = static_cast<int>(optionNumber(key, value));
            // With a block of 1, every data byte is its own block and gets its own XON.
            if (s.blockSize < 1) throw std::invalid_argument("option block: must be 1 or more");
        } else if (key == "writeMs") {
            s.writeMsPerKiB = optionNumber(key, value);
        }
    }
    return s;
}

BootLoaderConfig egretConfig() {
    BootLoaderConfig c;
    c.loaderBaud = EgretModel::kLoaderBaud;
    return c;
}

BootLoaderConfig egretConfig(const DeviceOptions& options) {
    BootLoaderConfig c = BootLoaderConfig::fromOptions(options);
    // An explicit loaderBaud option is kept; without one, the family's rate replaces what
    // fromOptions() chose.
    if (!options.extra.count("loaderBaud")) c.loaderBaud = EgretModel::kLoaderBaud;
    return c;
}

}  // namespace

EgretModel::EgretModel(BootLoaderConfig config, Storage storage) : BootLoaderModel(std::move(config)), storage_(storage) {}

EgretModel::EgretModel(Storage storage) : EgretModel(egretConfig(), storage) {}

EgretModel::EgretModel(const DeviceOptions& options) : EgretModel(egretConfig(options), storageFrom(options)) {
    faults = options.faults;
}

void EgretModel::onOpen(DeviceLine& line) {
    BootLoaderModel::onOpen(line);
    idle();
}

void EgretModel::store(const std::string& name, const std::string& timestamp, const Bytes& contents, char command) {
    files_[name] = StoredFile{timestamp, contents, command};
}

bool EgretModel::say(const std::string& step, const Bytes& bytes, DeviceLine& line, double extraMs) {
    // The final ACK passes the write time as extraMs, on top of the configured answer delay.
    bool right = reply(step, bytes, line, config().answerDelayMs + extraMs);
    if (!right) idle();
    return right;
}

void EgretModel::consumeLoader(uint8_t byte, DeviceLine& line) {
    switch (state_) {
        case State::Command:
            command(byte, line);
            break;
        case State::Text:
            // The CR itself is not stored. A text past kLongestText without CR counts as a
            // protocol error and drops back to command state.
            if (byte == kCr) {
                textDone(line);
            } else if (collected_.size() < kLongestText) {
                collected_ += static_cast<char>(byte);
            } else {
                ++protocolErrors_;
                idle();
            }
            break;
        case State::Data:
            dataByte(byte, line);
            break;
        case State::Checksum:
            sumBytes_.push_back(byte);
            // The sum arrives high byte first; checksumDone() runs on the second byte.
            if (sumBytes_.size() == 2) checksumDone(line);
            break;
    }
}

void EgretModel::command(uint8_t byte, DeviceLine& line) {
    char c = static_cast<char>(byte);
    switch (c) {
        case 'S':
        case 'D':
            commands_ += c;
            if (say(c == 'S' ? "size-cmd" : "date-cmd", kXon, line))
                expectText(c == 'S' ? Text::SizeQuery : Text::DateQuery);
            return;
        case 'F':
        case 'P':
            commands_ += c;
            pendingCommand_ = c;
            if (say("save", kXon, line)) expectText(Text::Name);
            return;
        case 'E':
            commands_ += c;
            if (say("erase-cmd", kXon, line)) expectText(Text::EraseName);
            return;
        default:
            break;
    }
    if (kDataOnlyKinds.find(c) != std::string::npos) {
        commands_ += c;
        pendingCommand_ = c;
        // Cleared so that a data-only file is stored with an empty time stamp.
        pendingName_.clear();
        pendingTimestamp_.clear();
        beginTransfer(line);
        return;
    }
    // Any other letter goes to the base class and is not added to commands_.
    BootLoaderModel::consumeLoader(byte, line);
}

void EgretModel::expectText(Text purpose) {
    state_ = State::Text;
    text_ = purpose;
    collected_.clear();
}

void EgretModel::textDone(DeviceLine& line) {
    // Copied and the state reset first, so a branch that calls expectText(), which clears
    // collected_, still has the text.
    std::string text = collected_;
    idle();
    switch (text_) {
        case Text::SizeQuery:
        case Text::DateQuery: {
            auto it = files_.find(text);
            std::string fact;
            if (it != files_.end())
                fact = text_ == Text::SizeQuery ? std::to_string(it->second.contents.size()) : it->second.timestamp;
            Bytes reply(fact.begin(), fact.end());
            reply.push_back(kCr);
            say(text_ == Text::SizeQuery ? "size" : "date", reply, line);
            return;
        }
        case Text::Name:
            pendingName_ = text;
            if (say("name", kXon, line)) expectText(Text::Timestamp);
            return;
        case Text::Timestamp:
            pendingTimestamp_ = text;
            beginTransfer(line);
            return;
        case Text::Length:
            collected_ = text;
            lengthDone(line);
            return;
        case Text::EraseName:
            collected_ = text;
            eraseDone(line);
            return;
    }
}

void EgretModel::beginTransfer(DeviceLine& line) {
    if (say("begin", kXon, line)) expectText(Text::Length);
}

void EgretModel::lengthDone(DeviceLine& line) {
    const std::string& text = collected_;
    // Only 1 to 10 decimal digits pass; anything else is answered with NAK and the loader goes
    // idle.
    bool ok = !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
    if (!ok) {
        ++protocolErrors_;
        reply("length", kNak, line, config().answerDelayMs);
        idle();
        return;
    }
    pendingLength_ = std::stoul(text);
    // Resets the buffers, sum and block list, so nothing from an earlier or failed transfer
    // carries over.
    pendingData_.clear();
    blockFill_ = 0;
    sum_ = 0;
    sumBytes_.clear();
    blocks_.clear();
    if (!say("length", kXon, line)) return;
    // A zero length skips the data and waits directly for the two sum bytes.
    state_ = pendingLength_ == 0 ? State::Checksum : State::Data;
}

void EgretModel::dataByte(uint8_t byte, DeviceLine& line) {
    pendingData_.push_back(byte);
    sum_ = (sum_ + byte) % 65536;
    ++blockFill_;
    bool last = pendingData_.size() == pendingLength_;
    // A block closes when full or at the file's last byte: with block 1024 and length 2500, the
    // blocks are 1024, 1024 and 452.
    if (blockFill_ < static_cast<size_t>(storage_.blockSize) && !last) return;
    // The 1-based start of the block just closed: after 2048 bytes in a full 1024 block, start is
    // 1025, so the step is "block 1025".
    size_t start = pendingData_.size() - blockFill_ + 1;
    blocks_.push_back(static_cast<int>(blockFill_));
    blockFill_ = 0;
    if (!say("block " + std::to_string(start), kXon, line)) return;
    if (last) state_ = State::Checksum;
}

void EgretModel::checksumDone(DeviceLine& line) {
    // Bytes 0x12 0x34 give 0x1234, matched against the running sum taken modulo 65536.
    uint32_t received = sumBytes_[0] * 256u + sumBytes_[1];
    // Back to command state whatever the outcome, so after a NAK the host may start over.
    idle();
    if (received != sum_) {
        ++protocolErrors_;
        reply("checksum", kNak, line, config().answerDelayMs);
        return;
    }
    if (!say("checksum", kXon, line)) return;
    // Counts started KiB: 1025 bytes at writeMs 5 wait 2 × 5 = 10 ms before the ACK.
    double writeMs = storage_.writeMsPerKiB * static_cast<double>((pendingData_.size() + 1023) / 1024);
    if (!say("write", Bytes{kAck}, line, writeMs)) return;
    // Reached only when every answer went out right; an existing file of the same name or kind is
    // replaced.
    StoredFile f{pendingTimestamp_, pendingData_, pendingCommand_};
    if (pendingCommand_ == 'F' || pendingCommand_ == 'P')
        files_[pendingName_] = std::move(f);
    else
        dataOnly_[pendingCommand_] = std::move(f);
}

void EgretModel::eraseDone(DeviceLine& line) {
    auto it = files_.find(collected_);
    if (it == files_.end()) {
        // An unknown name gets NAK through reply() directly; textDone() has already set command
        // state.
        reply("erase", kNak, line, config().answerDelayMs);
        return;
    }
    if (say("erase", kAck, line)) files_.erase(it);
}

}  // namespace vantor::sim
