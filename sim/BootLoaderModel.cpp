/*
 * Simulates a scanner's entry into flash mode by feeding each byte to a handler chosen by the
 * current State. Running firmware reacts to "FLASH" and "FLAS2" (then "U" or "K"), and the ROM
 * loader to a 0x00 wake-up, 0x55 sync, byte count and echoed upload. Both paths lead to Loader,
 * where the virtual consumeLoader() serves "I", "B", ACK and "X". hears() gates most states on the
 * host's baud rate: bytes at the wrong rate are counted and dropped, not buffered.
 * BootLoaderConfig::fromOptions turns device options into the configuration and throws
 * std::invalid_argument on malformed values.
 */
#include "sim/BootLoaderModel.h"

#include <cctype>
#include <stdexcept>

namespace vantor::sim {

namespace {

constexpr uint8_t kSync = 0x55;
constexpr uint8_t kSyncAnswer = 0xAA;

long number(const std::string& key, const std::string& text) {
    try {
        size_t used = 0;
        // Base 0 accepts "9600", "0x2580" or octal with a leading 0. The whole text must be
        // consumed, so "96k" is rejected, and stol's own exceptions are turned into one that names
        // the option.
        long v = std::stol(text, &used, 0);
        if (used == text.size()) return v;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument("option " + key + ": '" + text + "' is not a number");
}

Bytes identityBytes(const std::string& id) {
    auto bad = [&] { return std::invalid_argument("option id: '" + id + "' is not 2 or 4 hexadecimal digits"); };
    if (id.size() != 2 && id.size() != 4) throw bad();
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c))) throw bad();
    auto byteAt = [&](size_t i) { return static_cast<uint8_t>(std::stoul(id.substr(i, 2), nullptr, 16)); };
    // The host reads one identity byte when the identity starts with "00" and two otherwise, so the
    // scanner sends exactly what the host will read.
    if (id.size() == 2) return {byteAt(0)};
    // For example, "000C" gives the single byte 0x0C, while "3A07" gives 0x3A 0x07.
    if (id.substr(0, 2) == "00") return {byteAt(2)};
    return {byteAt(0), byteAt(2)};
}

}  // namespace

BootLoaderConfig BootLoaderConfig::fromOptions(const DeviceOptions& options) {
    BootLoaderConfig c;
    if (!options.id.empty()) c.identity = identityBytes(options.id);
    if (!options.base.empty()) c.baseNumber = options.base;
    // flashAnswerOnTry is validated before the extra keys, and extra keys it does not know are
    // ignored.
    if (options.flashAnswerOnTry < 0 || options.flashAnswerOnTry > 3)
        throw std::invalid_argument("option flashAnswerOnTry: must be 0 to 3");
    c.flashAnswerOnTry = options.flashAnswerOnTry;
    for (const auto& [key, value] : options.extra) {
        if (key == "romBaud") {
            c.romBaud = static_cast<int32_t>(number(key, value));
        } else if (key == "loaderBaud") {
            c.loaderBaud = static_cast<int32_t>(number(key, value));
        } else if (key == "flashRefusal") {
            long v = number(key, value);
            if (v < 0 || v > 255) throw std::invalid_argument("option flashRefusal: not a byte");
            c.flashRefusal = static_cast<uint8_t>(v);
        } else if (key == "firmware") {
            c.firmwareRunning = number(key, value) != 0;
        } else if (key == "rom") {
            c.romListening = number(key, value) != 0;
        }
    }
    return c;
}

BootLoaderModel::BootLoaderModel(BootLoaderConfig config) : config_(std::move(config)) {}

// fromOptions may throw before the fault plan is copied, so a malformed option stops construction.
BootLoaderModel::BootLoaderModel(const DeviceOptions& options)
    : BootLoaderModel(BootLoaderConfig::fromOptions(options)) {
    faults = options.faults;
}

void BootLoaderModel::onOpen(DeviceLine&) {
    // Every opening of the port starts a new handshake, so the FLASH attempts count afresh and a
    // wake-up that was never followed up is forgotten.
    flashTries_ = 0;
    recent_.clear();
    // Only an unanswered wake-up is undone; a scanner already in Loader, Upload or another state
    // keeps it across a reopen.
    if (state_ == State::Woken) state_ = State::Scan;
}

void BootLoaderModel::consume(uint8_t byte, DeviceLine& line) {
    switch (state_) {
        case State::Scan:
            consumeScan(byte, line);
            break;
        case State::Coprocessor:
            consumeCoprocessor(byte, line);
            break;
        case State::Woken:
            consumeWoken(byte, line);
            break;
        case State::Length:
            // The upload is gated by the ROM rate only on the ROM path. A coprocessor reached
            // through "FLAS2" and "K" takes the count and image at any rate.
            if (coprocessor_ || hears(config_.romBaud, line)) consumeLength(byte, line);
            break;
        case State::Upload:
            if (coprocessor_ || hears(config_.romBaud, line)) consumeUpload(byte, line);
            break;
        case State::Loader:
            if (hears(config_.loaderBaud, line)) consumeLoader(byte, line);
            break;
    }
}

bool BootLoaderModel::hears(int32_t baud, DeviceLine& line) {
    if (line.hostBaud() == baud) return true;
    ++wrongBaudBytes_;
    return false;
}

void BootLoaderModel::consumeScan(uint8_t byte, DeviceLine& line) {
    // A zero wakes the ROM loader even while firmware runs. Zero is checked before the FLASH
    // window, so it never enters that window, even when heard at the wrong rate.
    if (byte == 0x00 && config_.romListening) {
        if (hears(config_.romBaud, line)) wake(line);
        return;
    }
    if (!config_.firmwareRunning) return;
    recent_.push_back(static_cast<char>(byte));
    // A sliding window of the last five characters, so "xxFLASH" still matches.
    if (recent_.size() > 5) recent_.erase(0, recent_.size() - 5);
    if (recent_ == "FLASH") {
        recent_.clear();
        flashCommand(line);
    } else if (recent_ == "FLAS2") {
        recent_.clear();
        if (answer("flas2", kXon, line)) state_ = State::Coprocessor;
    }
}

void BootLoaderModel::flashCommand(DeviceLine& line) {
    ++flashTries_;
    // With flashAnswerOnTry 2, the first "FLASH" is answered with the refusal byte and the second
    // with XON. A value of 0 is never reached, so every try is refused.
    bool answers = config_.flashAnswerOnTry != 0 && flashTries_ >= config_.flashAnswerOnTry;
    if (!answers) {
        answer("flash-refusal", config_.flashRefusal, line);
        return;
    }
    if (answer("flash", kXon, line)) {
        coprocessor_ = false;
        state_ = State::Loader;
    }
}

void BootLoaderModel::consumeCoprocessor(uint8_t byte, DeviceLine& line) {
    // "U" enters the loader without any answer, while "K" plays the part of the ROM's sync and
    // answers 0xAA.
    if (byte == 'U') {
        coprocessor_ = true;
        state_ = State::Loader;
    } else if (byte == 'K') {
        coprocessor_ = true;
        if (answer("sync", kSyncAnswer, line)) {
            lengthBytes_.clear();
            state_ = State::Length;
        }
    } else {
        // Any other byte returns to Scan and is scanned again, so it can begin a new "FLASH".
        state_ = State::Scan;
        consumeScan(byte, line);
    }
}

void BootLoaderModel::wake(DeviceLine& line) {
    if (answer("wake", 0x00, line)) state_ = State::Woken;
}

void BootLoaderModel::consumeWoken(uint8_t byte, DeviceLine& line) {
    if (!hears(config_.romBaud, line)) return;
    // Stray zeros are ignored only when heard at the ROM rate; at other rates hears() has already
    // counted and dropped them.
    if (byte == 0x00) {
        // More zeros come when the host gave up waiting before the first answer arrived; that
        // answer is still on its way, and a second one would be taken for the answer to 0x55.
        return;
    } else if (byte == kSync) {
        coprocessor_ = false;
        if (answer("sync", kSyncAnswer, line)) {
            lengthBytes_.clear();
            state_ = State::Length;
        } else {
            state_ = State::Scan;
        }
    } else {
        // Not a wake-up after all: running firmware may be hearing a zero that stood in for a break.
        state_ = State::Scan;
        consumeScan(byte, line);
    }
}

void BootLoaderModel::consumeLength(uint8_t byte, DeviceLine& line) {
    lengthBytes_.push_back(byte);
    if (lengthBytes_.size() < 2) return;
    // The count is high byte first: 0x01 0x2C announces 300 bytes.
    bootLength_ = lengthBytes_[0] * 256 + lengthBytes_[1];
    bootImage_.clear();
    bootLoaded_ = false;
    // Both echoes are attempted before either result is checked, so a failed high echo still lets
    // the low one be sent.
    bool high = answer("length-high", lengthBytes_[0], line);
    bool low = answer("length-low", lengthBytes_[1], line);
    if (!high || !low) {
        state_ = State::Scan;
        return;
    }
    state_ = State::Upload;
    // With a zero count, the call's dummy byte is not stored because the image is already full, so
    // the upload closes at once with 0xAA.
    if (bootLength_ == 0) consumeUpload(0, line);
}

void BootLoaderModel::consumeUpload(uint8_t byte, DeviceLine& line) {
    // Bytes arriving after the image is full are not stored, but each still triggers the boot-done
    // answer again.
    if (static_cast<int>(bootImage_.size()) < bootLength_) {
        bootImage_.push_back(byte);
        answer("echo " + std::to_string(bootImage_.size() - 1), byte, line);
    }
    if (static_cast<int>(bootImage_.size()) < bootLength_) return;
    bootLoaded_ = true;
    if (answer("boot-done", kSyncAnswer, line)) state_ = State::Loader;
}

void BootLoaderModel::consumeLoader(uint8_t byte, DeviceLine& line) {
    switch (byte) {
        case 'I':
            answer("id", config_.identity, line);
            break;
        case 'B': {
            Bytes text(config_.baseNumber.begin(), config_.baseNumber.end());
            // A shorter base number is closed with XON, so "V1.0" is sent as 'V', '1', '.', '0'
            // and XON; a text of five or more characters goes out as it is.
            if (text.size() < 5) text.push_back(kXon);
            answer("base", text, line);
            break;
        }
        case kAck:
            answer("test", kXon, line);
            break;
        case 'X':
            ++exits_;
            leaveLoader();
            break;
        default:
            noteUnknown();
            break;
    }
}

}  // namespace vantor::sim
