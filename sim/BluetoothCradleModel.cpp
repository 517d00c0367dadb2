/*
 * Simulates a cradle and its cordless scanner on the host's serial line, as a byte-driven state
 * machine. Bytes come in through consume(): while asleep they feed wake(); afterwards they build
 * up in pending_ and are handed to the parser for the current state until one reports it needs
 * more. The Command state selects devices, returns the configuration record and erases. "P" leads
 * through Header, Data and Sum for each packet, then Total. A kept image lands in images_. Each
 * step answers through reply() under the fault plan, and protocol breaches are logged through
 * fault() rather than stopping the run.
 */
#include "sim/BluetoothCradleModel.h"

#include <algorithm>

#include "platform/Bytes.h"

namespace vantor::sim {

namespace {

constexpr uint8_t XON = 0x11;
constexpr uint8_t RESEND = 'R';
constexpr uint8_t FINISHED = 'O';
constexpr size_t kPacket = 128;
constexpr size_t kRecord = 36;
// How long a device takes to store its image before it says "O".
constexpr double kStoreMs = 200;

// Indexed by the record's baud code: code 0x04 selects 9600, and codes of 9 or above leave the
// listening rate unchanged.
const int32_t kBaudByCode[] = {115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200, 300};

// Reads an option as hexadecimal and keeps only its low byte, so "1FF" gives 0xFF. A missing or
// empty value gives the fallback, and text that is not hexadecimal makes std::stoul throw.
uint8_t hexByte(const std::map<std::string, std::string>& extra, const std::string& key, uint8_t fallback) {
    auto it = extra.find(key);
    if (it == extra.end() || it->second.empty()) return fallback;
    return static_cast<uint8_t>(std::stoul(it->second, nullptr, 16) & 0xFF);
}

std::string text(const std::map<std::string, std::string>& extra, const std::string& key, const std::string& fallback) {
    auto it = extra.find(key);
    return it == extra.end() ? fallback : it->second;
}

// The sum is 32 bits wide; callers cast it to 8 or mask it to 16 bits as the protocol needs.
uint32_t sumOf(const Bytes& data) {
    uint32_t sum = 0;
    for (uint8_t b : data) sum += b;
    return sum;
}

}  // namespace

BluetoothCradleModel::BluetoothCradleModel(const DeviceOptions& options) {
    const auto& extra = options.extra;
    // The identity is read as hexadecimal and cut to its low byte, so "000A" gives 0x0A and "0015"
    // gives 0x15, the identity that turns long headers on by default below.
    if (!options.id.empty()) scannerId_ = static_cast<uint8_t>(std::stoul(options.id, nullptr, 16) & 0xFF);
    cradle_ = text(extra, "cradle", "1") != "0";
    deviceCode_ = hexByte(extra, "device-code", scannerId_);
    bootVersion_ = text(extra, "boot-version", options.base.empty() ? "V1.00" : options.base);
    mainVersion_ = text(extra, "main-version", "V1.00");
    longHeader_ = text(extra, "long-header", scannerId_ == 0x15 ? "1" : "0") != "0";
    scannerAnswersId_ = text(extra, "scanner-answers-id", "1") != "0";
    wakesWithoutBreak_ = text(extra, "wake-without-break", "0") != "0";
    faults = options.faults;

    std::string given = text(extra, "record", "");
    // A "record" option is used only when it has exactly 72 digits; any other length falls back to
    // the built record.
    if (given.size() == 2 * kRecord) {
        for (size_t i = 0; i < kRecord; ++i)
            record_.push_back(static_cast<uint8_t>(std::stoul(given.substr(2 * i, 2), nullptr, 16)));
    } else {
        record_.resize(kRecord);
        // Record byte n defaults to 0x20 + n for n from 1 to 34, and the configured fields then
        // overwrite indexes 2, 4, 6 and 7 (record bytes 3, 5, 7 and 8).
        for (size_t n = 1; n <= 34; ++n) record_[n - 1] = static_cast<uint8_t>(0x20 + n);
        record_[2] = hexByte(extra, "cradle-id", 0x12);
        record_[4] = hexByte(extra, "baud-code", 0x04);
        record_[6] = deviceCode_;
        record_[7] = hexByte(extra, "record-scanner-id", 0x00);
        // Byte 35 is the low byte of the sum of the first 34 bytes; parseCommand checks the
        // returned record against the same rule.
        record_[34] = static_cast<uint8_t>(sumOf(Bytes(record_.begin(), record_.begin() + 34)));
        record_[35] = 0x0D;
    }
}

const BluetoothCradleModel::Written* BluetoothCradleModel::image(const std::string& label) const {
    auto it = images_.find(label);
    return it == images_.end() ? nullptr : &it->second;
}

// Opening or closing the port both put the device to sleep and forget any break, so a fresh break
// is needed to wake it again.
void BluetoothCradleModel::onOpen(DeviceLine&) {
    sleep();
    breakSeen_ = false;
}

void BluetoothCradleModel::onClose(DeviceLine&) {
    sleep();
    breakSeen_ = false;
}

void BluetoothCradleModel::onBreak(DeviceLine&) {
    sleep();
    breakSeen_ = true;
}

// Resets only the line and session state. The configuration, the record and everything logged so
// far (images, selections, exits, errors) survive, so tests can inspect them after "X" or "END".
void BluetoothCradleModel::sleep() {
    state_ = State::Asleep;
    pending_.clear();
    wakeBuffer_.clear();
    expectedBaud_ = 0;
    selected_ = 0;
    bank_ = -1;
}

void BluetoothCradleModel::fault(const std::string& what) {
    // Only consecutive duplicates are dropped, so a wrong baud rate reported on every byte of a
    // packet is logged once.
    if (errors_.empty() || errors_.back() != what) errors_.push_back(what);
}

std::string BluetoothCradleModel::label() const {
    // Banks are labelled only on device 3 after a "B" k, for example "3b2" for bank 2; a new "D"
    // resets bank_ and the label falls back to the device number.
    if (selected_ == 3 && bank_ >= 0) return "3b" + std::to_string(bank_);
    return std::to_string(selected_);
}

// The last packet is short: a 300-byte image is sent as 128, 128 and 44 bytes.
size_t BluetoothCradleModel::packetSize() const { return std::min(kPacket, static_cast<size_t>(length_) - offset_); }

void BluetoothCradleModel::consume(uint8_t byte, DeviceLine& line) {
    if (state_ == State::Asleep) {
        wake(byte, line);
        return;
    }
    // Every byte after wake-up is checked against the rate the device listens at, which becomes
    // the record's rate once the record has come back.
    if (line.hostBaud() != expectedBaud_)
        fault("the host wrote at " + std::to_string(line.hostBaud()) + " baud while the device listened at " +
              std::to_string(expectedBaud_));
    pending_.push_back(byte);
    bool progressed = true;
    // Parsers return false when pending_ holds too few bytes, and the loop stops there until more
    // arrive. The Asleep case clears the rest when "X" or "END" put the device to sleep
    // mid-buffer.
    while (progressed && !pending_.empty()) {
        switch (state_) {
            case State::Asleep: pending_.clear(); progressed = false; break;
            case State::Command: progressed = parseCommand(line); break;
            case State::Header: progressed = parseHeader(line); break;
            case State::Data: progressed = parseData(line); break;
            case State::Sum: progressed = parseSum(line); break;
            case State::Total: progressed = parseTotal(line); break;
        }
    }
}

void BluetoothCradleModel::wake(uint8_t byte, DeviceLine& line) {
    // Without a break (or the wake-without-break option), wake-up words are ignored entirely and
    // nothing is buffered.
    if (!breakSeen_ && !wakesWithoutBreak_) return;
    wakeBuffer_ += static_cast<char>(byte);
    // Keeps only the last five characters, so the word is found even after leading noise.
    if (wakeBuffer_.size() > 5) wakeBuffer_.erase(0, wakeBuffer_.size() - 5);
    if (wakeBuffer_ != "FLASH" && wakeBuffer_ != "TTTGE") return;
    wakeWord_ = wakeBuffer_;
    wakeBuffer_.clear();
    if (line.hostBaud() != 9600) fault("the wake-up word came at " + std::to_string(line.hostBaud()) + " baud");
    // The device enters Command only when both acknowledgements report success; otherwise it stays
    // asleep and waits for another word.
    if (reply("flash-ack1", XON, line) && reply("flash-ack2", XON, line)) {
        state_ = State::Command;
        expectedBaud_ = line.hostBaud();
    }
}

bool BluetoothCradleModel::parseCommand(DeviceLine& line) {
    const uint8_t c = pending_[0];
    auto take = [this](size_t n) { pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n)); };
    switch (c) {
        case 'I':
            take(1);
            // Answers depend on who is addressed. Device 0 with a cradle gives 0xF6 and then the
            // record, device 0 alone gives the scanner identity, device 1 gives its identity
            // unless scanner-answers-id is 0, and any other device logs a fault.
            if (selected_ == 0 && cradle_) {
                if (reply("id", 0xF6, line)) reply("record", record_, line);
            } else if (selected_ == 0) {
                reply("id", scannerId_, line);
            } else if (selected_ == 1 && scannerAnswersId_) {
                reply("scanner-id", scannerId_, line);
            } else if (selected_ != 1) {
                fault("\"I\" sent to device " + std::to_string(selected_));
            }
            return true;
        case 'U':
            take(1);
            if (selected_ == 1)
                reply("main-version", toBytes(mainVersion_), line);
            else
                reply("device-code", deviceCode_, line);
            return true;
        case 'B':
            // On device 3, "B" carries a bank number in the next byte and waits until it arrives;
            // elsewhere it is a one-byte request for the boot-loader version.
            if (selected_ == 3) {
                if (pending_.size() < 2) return false;
                bank_ = pending_[1];
                take(2);
                reply("bank " + std::to_string(bank_), XON, line);
            } else {
                take(1);
                if (selected_ == 1)
                    reply("boot-version", toBytes(bootVersion_), line);
                else
                    fault("\"B\" sent to device " + std::to_string(selected_));
            }
            return true;
        case 'D': {
            if (pending_.size() < 2) return false;
            selected_ = pending_[1];
            bank_ = -1;
            take(2);
            selections_.push_back(selected_);
            reply("select " + std::to_string(selected_), XON, line);
            return true;
        }
        case 'E': {
            // "E" is always read as three bytes, and only "ND" or 0xFF 0xFF are recognised.
            if (pending_.size() < 3) return false;
            Bytes rest(pending_.begin() + 1, pending_.begin() + 3);
            take(3);
            if (rest == Bytes{'N', 'D'}) {
                exits_.push_back("END");
                sleep();
            } else if (rest == Bytes{0xFF, 0xFF}) {
                // The erase is recorded before the acknowledgements are sent, so it counts even
                // when the fault plan withholds them.
                erased_.insert(selected_);
                if (reply("erase-ack1", XON, line)) reply("erase-ack2", XON, line);
            } else {
                fault("\"E\" followed by neither \"ND\" nor 0xFFFF");
            }
            return true;
        }
        case 'X':
            take(1);
            exits_.push_back("X");
            sleep();
            return true;
        case 'P':
            take(1);
            if (reply("program " + label(), XON, line)) state_ = State::Header;
            return true;
        default: break;
    }
    // 0xF6 has no case of its own because it is the returned record, not a command. It is taken
    // only at the top of the line with a cradle present, and it waits for all 36 record bytes
    // after it.
    if (c == 0xF6 && selected_ == 0 && cradle_) {
        if (pending_.size() < kRecord + 1) return false;
        Bytes back(pending_.begin() + 1, pending_.begin() + 1 + static_cast<long>(kRecord));
        take(kRecord + 1);
        bool same = std::equal(back.begin(), back.begin() + 34, record_.begin());
        // The first 34 bytes must match, byte 35 must be their low sum byte, and the closing byte
        // must be 0xF1 instead of the record's own 0x0D. A mismatch is logged, and the record
        // still counts as returned.
        if (!same || back[34] != static_cast<uint8_t>(sumOf(Bytes(back.begin(), back.begin() + 34))) || back[35] != 0xF1)
            fault("the configuration record came back changed");
        recordReturned_ = true;
        // With the default baud code 0x04, the cradle listens at 9600 from here on.
        if (reply("config", XON, line) && record_[4] < std::size(kBaudByCode)) expectedBaud_ = kBaudByCode[record_[4]];
        return true;
    }
    // Bytes 1 to 8 sent to device 3 are bank counts. Letters used as commands fall outside this
    // range, so the two cannot be confused.
    if (selected_ == 3 && c >= 1 && c <= 8) {
        take(1);
        bankCounts_.push_back(c);
        reply("bank-count", XON, line);
        return true;
    }
    // An unknown byte is dropped on its own, so parsing resumes with the next byte.
    take(1);
    fault("unexpected byte 0x" + hex(c) + " for device " + std::to_string(selected_));
    return true;
}

bool BluetoothCradleModel::parseHeader(DeviceLine& line) {
    const size_t width = longHeader() ? 3 : 2;
    // The header waits for a start and a length of equal width. With a 2-byte width, 10 00 01 2C
    // gives start 0x1000 and length 300.
    if (pending_.size() < 2 * width) return false;
    auto number = [this](size_t from, size_t n) {
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i) v = v << 8 | pending_[from + i];
        return v;
    };
    // attempts carries over from the previous current_, which is reset only after an image is
    // kept, so every header sent after a rejected total counts one more attempt.
    current_ = Written{number(0, width), {}, current_.attempts + 1};
    length_ = number(width, width);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(2 * width));
    current_.data.assign(length_, 0);
    offset_ = 0;
    packet_ = 0;
    runningSum_ = 0;
    // The state falls back to Command first, so if the fault plan swallows the answer the device
    // treats the next bytes as commands. A zero length skips straight to the total.
    state_ = State::Command;
    if (reply("header " + label(), XON, line)) state_ = length_ > 0 ? State::Data : State::Total;
    return true;
}

bool BluetoothCradleModel::parseData(DeviceLine& line) {
    const size_t n = packetSize();
    // A packet is read only once its leading XON and all n data bytes are present. The XON is
    // checked but taken either way.
    if (pending_.size() < n + 1) return false;
    if (pending_[0] != XON) fault("packet " + std::to_string(packet_) + " of device " + label() + " began without XON");
    packetData_.assign(pending_.begin() + 1, pending_.begin() + 1 + static_cast<long>(n));
    pending_.erase(pending_.begin(), pending_.begin() + 1 + static_cast<long>(n));
    // Adds this packet's bytes to the running sum whose low 16 bits parseTotal compares with the
    // host's total.
    runningSum_ += sumOf(packetData_);
    state_ = State::Command;
    if (reply("data " + label() + "." + std::to_string(packet_), XON, line)) state_ = State::Sum;
    return true;
}

bool BluetoothCradleModel::parseSum(DeviceLine& line) {
    const uint8_t sum = pending_[0];
    pending_.erase(pending_.begin());
    const std::string step = "sum " + label() + "." + std::to_string(packet_);
    // Only the low 8 bits of the packet's sum are compared with the host's sum byte.
    bool right = sum == static_cast<uint8_t>(sumOf(packetData_));
    if (!right) fault("wrong sum byte for packet " + std::to_string(packet_) + " of device " + label());
    if (!right || wantsResend(step)) {
        if (!silenced() && !lineDropped()) line.send(Bytes{RESEND});
        // Returning to Data makes the next n + 1 bytes be read as the same packet again; packet_
        // and offset_ are not advanced.
        state_ = State::Data;
        return true;
    }
    state_ = State::Command;
    if (!reply(step, XON, line)) return true;
    // Bytes reach the image only after the sum has been acknowledged, at the packet's offset. The
    // third packet of 300 ends at offset 300 and moves on to Total.
    std::copy(packetData_.begin(), packetData_.end(), current_.data.begin() + static_cast<long>(offset_));
    offset_ += packetData_.size();
    ++packet_;
    state_ = offset_ == length_ ? State::Total : State::Data;
    return true;
}

bool BluetoothCradleModel::parseTotal(DeviceLine& line) {
    if (pending_.size() < 2) return false;
    // The total is sent high byte first.
    uint32_t total = static_cast<uint32_t>(pending_[0]) << 8 | pending_[1];
    pending_.erase(pending_.begin(), pending_.begin() + 2);
    state_ = State::Command;
    const std::string name = label();
    bool right = total == (runningSum_ & 0xFFFF);
    if (!right) fault("wrong total sum for device " + name);
    if (!right || wantsResend("total " + name)) {
        // After "R" the state stays Command, so the host must send "P" and the header again and
        // resend the whole image.
        if (!silenced() && !lineDropped()) line.send(Bytes{RESEND});
        return true;
    }
    if (!reply("total " + name, XON, line)) return true;
    // A second write to the same label replaces the first in images_ and adds the label to
    // writeOrder_ again.
    images_[name] = current_;
    writeOrder_.push_back(name);
    current_ = Written{};
    // The "O" is delayed by kStoreMs, the time the device takes to store the image.
    reply("finish " + name, FINISHED, line, kStoreMs);
    return true;
}

}  // namespace vantor::sim
