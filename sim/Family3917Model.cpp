#include "sim/Family3917Model.h"

#include <algorithm>
#include <stdexcept>

namespace vantor::sim {

namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kNak = 0x15;
constexpr int kEraseEverything = 0xFFFF;

double decimal(const std::string& key, const std::string& text) {
    try {
        size_t used = 0;
        double v = std::stod(text, &used);
        if (used == text.size() && v >= 0) return v;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument("option " + key + ": '" + text + "' is not a number");
}

Family3917Model::Memory memoryFrom(const DeviceOptions& options) {
    Family3917Model::Memory m;
    for (const auto& [key, value] : options.extra) {
        if (key == "flashSize") m.flashSize = static_cast<int>(decimal(key, value));
        if (key == "fill") m.fill = static_cast<uint8_t>(std::stoul(value, nullptr, 0));
        if (key == "eraseMs") m.eraseMs = decimal(key, value);
        if (key == "writeMs") m.writeMs = decimal(key, value);
    }
    if (m.flashSize < 1) throw std::invalid_argument("option flashSize: must be positive");
    return m;
}

Bytes threeBytes(int value) {
    return {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

}  // namespace

Family3917Model::Family3917Model(const DeviceOptions& options)
    : Family3917Model(BootLoaderConfig::fromOptions(options), options) {}

Family3917Model::Family3917Model(const BootLoaderConfig& config, const DeviceOptions& options)
    : Family3917Model(config, memoryFrom(options)) {
    faults = options.faults;
    auto upload = options.extra.find("upload");
    uploadMode_ = upload != options.extra.end() && decimal("upload", upload->second) != 0;
}

Family3917Model::Family3917Model(BootLoaderConfig config, Memory memory)
    : BootLoaderModel(std::move(config)), memory_(memory), flash_(static_cast<size_t>(memory.flashSize), memory.fill) {}

void Family3917Model::onOpen(DeviceLine& line) {
    BootLoaderModel::onOpen(line);
    command_ = Command::None;
    field_.clear();
}

Bytes Family3917Model::programmed() const {
    auto from = flash_.begin() + programStart_;
    return Bytes(from, from + programLength_);
}

void Family3917Model::preload(const Bytes& image) {
    std::copy(image.begin(), image.end(), flash_.begin());
    programStart_ = 0;
    programLength_ = static_cast<int>(image.size());
}

void Family3917Model::consumeLoader(uint8_t byte, DeviceLine& line) {
    switch (command_) {
        case Command::None:
            startCommand(byte, line);
            break;
        case Command::EraseWord:
            if (collect(byte, 2)) erase(line);
            break;
        case Command::ProgramHeader:
            if (collect(byte, 6)) programHeader(line);
            break;
        case Command::BlockStart:
            blockStart(byte, line);
            break;
        case Command::BlockData:
            blockData(byte, line);
            break;
        case Command::Checksum:
            if (collect(byte, 2)) checksum(line);
            break;
        default:
            upload(byte, line);
            break;
    }
}

bool Family3917Model::collect(uint8_t byte, size_t count) {
    field_.push_back(byte);
    return field_.size() == count;
}

int Family3917Model::numberAt(size_t index, size_t count) const {
    int value = 0;
    for (size_t i = 0; i < count; ++i) value = value * 256 + field_.at(index + i);
    return value;
}

void Family3917Model::startCommand(uint8_t byte, DeviceLine& line) {
    field_.clear();
    switch (byte) {
        case 'E':
            if (acknowledgesEraseCommand() && !answer("erase-ack1", kXon, line)) return;
            command_ = Command::EraseWord;
            break;
        case 'P':
            if (!answer("program", kXon, line)) return;
            if (!uploadMode_) {
                command_ = Command::ProgramHeader;
            } else if (answer("upload-ready", kXon, line)) {
                command_ = Command::UploadStart;
            }
            break;
        default:
            BootLoaderModel::consumeLoader(byte, line);
            break;
    }
}

void Family3917Model::refuse(DeviceLine& line) {
    ++protocolErrors_;
    command_ = Command::None;
    if (!silenced() && !lineDropped()) line.send(Bytes{kNak}, config().answerDelayMs);
}

void Family3917Model::erase(DeviceLine& line) {
    command_ = Command::None;
    eraseWord_ = numberAt(0, 2);
    // This loader knows only the whole-chip erase.
    if (eraseWord_ != kEraseEverything) return refuse(line);
    if (!acknowledgesEraseCommand() && !answer("erase-ack1", kXon, line)) return;
    std::fill(flash_.begin(), flash_.end(), 0xFF);
    ++erases_;
    reply("erase-ack2", kXon, line, memory_.eraseMs);
}

void Family3917Model::programHeader(DeviceLine& line) {
    int start = numberAt(0, 3), length = numberAt(3, 3);
    command_ = Command::None;
    if (length == 0 || start + length > memory_.flashSize) return refuse(line);
    if (!answer("program-header", kXon, line)) return;
    programStart_ = start;
    programLength_ = length;
    received_ = 0;
    sum_ = 0;
    blocks_.clear();
    checksumReceived_ = checksumOk_ = false;
    command_ = Command::BlockStart;
}

void Family3917Model::blockStart(uint8_t byte, DeviceLine& line) {
    if (byte != kXon) return refuse(line);
    blockStart_ = received_;
    blockFill_ = 0;
    command_ = Command::BlockData;
}

void Family3917Model::blockData(uint8_t byte, DeviceLine& line) {
    flash_.at(static_cast<size_t>(programStart_ + received_)) &= byte;
    sum_ += byte;
    ++received_;
    ++blockFill_;
    if (blockFill_ < kBlockSize && received_ < programLength_) return;
    blocks_.push_back(blockFill_);
    command_ = Command::None;
    if (!reply("block " + std::to_string(blockStart_), kXon, line, memory_.writeMs)) return;
    field_.clear();
    command_ = received_ == programLength_ ? Command::Checksum : Command::BlockStart;
}

void Family3917Model::checksum(DeviceLine& line) {
    command_ = Command::None;
    checksumReceived_ = true;
    checksumOk_ = static_cast<uint32_t>(numberAt(0, 2)) == (sum_ & 0xFFFF);
    answer("checksum", checksumOk_ ? kXon : kNak, line);
}

// Every step of the read-back waits for one XON from the host.
void Family3917Model::upload(uint8_t byte, DeviceLine& line) {
    if (byte != kXon) {
        ++protocolErrors_;
        command_ = Command::None;
        return;
    }
    switch (command_) {
        case Command::UploadStart:
            command_ = Command::None;
            uploadClosed_ = false;
            if (answer("upload-length", threeBytes(programLength_), line)) command_ = Command::UploadLengthAck;
            break;
        case Command::UploadLengthAck:
            uploadOffset_ = 0;
            command_ = Command::UploadRequest;
            if (programLength_ == 0) sendUploadChecksum(line);
            break;
        case Command::UploadRequest:
            sendUploadBlock(line);
            break;
        case Command::UploadAck:
            uploadOffset_ = std::min(uploadOffset_ + kBlockSize, programLength_);
            if (uploadOffset_ < programLength_) {
                command_ = Command::UploadRequest;
            } else {
                sendUploadChecksum(line);
            }
            break;
        case Command::UploadClose:
            uploadClosed_ = true;
            command_ = Command::None;
            break;
        default:
            command_ = Command::None;
            break;
    }
}

void Family3917Model::sendUploadBlock(DeviceLine& line) {
    int end = std::min(uploadOffset_ + kBlockSize, programLength_);
    Bytes block(flash_.begin() + programStart_ + uploadOffset_, flash_.begin() + programStart_ + end);
    command_ = Command::None;
    if (reply("upload-block " + std::to_string(uploadOffset_), block, line, memory_.writeMs))
        command_ = Command::UploadAck;
    else if (!silenced() && !lineDropped())
        command_ = Command::UploadAck;  // a corrupted block still goes on, as a noisy line would
}

void Family3917Model::sendUploadChecksum(DeviceLine& line) {
    uint32_t sum = 0;
    for (int i = 0; i < programLength_; ++i) sum += flash_[static_cast<size_t>(programStart_ + i)];
    command_ = Command::None;
    Bytes word{static_cast<uint8_t>((sum >> 8) & 0xFF), static_cast<uint8_t>(sum & 0xFF)};
    if (answer("upload-checksum", word, line)) command_ = Command::UploadClose;
}

}  // namespace vantor::sim
