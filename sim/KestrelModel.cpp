#include "sim/KestrelModel.h"

#include <algorithm>
#include <stdexcept>

namespace vantor::sim {

namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kNak = 0x15;
constexpr int kTableBlock = 128;
constexpr int kEraseEverything = 0xFFFF;

// The Kestrel loaders that write 32 bytes at a time.
int blockSizeFor(const Bytes& identity) {
    if (identity.size() == 1 && (identity[0] == 0x01 || identity[0] == 0x03 || identity[0] == 0x04)) return 32;
    return 128;
}

double decimal(const std::string& key, const std::string& text) {
    try {
        size_t used = 0;
        double v = std::stod(text, &used);
        if (used == text.size() && v >= 0) return v;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument("option " + key + ": '" + text + "' is not a number");
}

KestrelModel::Memory memoryFrom(const DeviceOptions& options, const BootLoaderConfig& config) {
    KestrelModel::Memory m;
    m.blockSize = blockSizeFor(config.identity);
    for (const auto& [key, value] : options.extra) {
        if (key == "block") m.blockSize = static_cast<int>(decimal(key, value));
        if (key == "flashSize") m.flashSize = static_cast<int>(decimal(key, value));
        if (key == "fill") m.fill = static_cast<uint8_t>(std::stoul(value, nullptr, 0));
        if (key == "eraseMs") m.eraseMs = decimal(key, value);
        if (key == "writeMs") m.writeMs = decimal(key, value);
    }
    if (m.blockSize < 1 || m.flashSize < 1) throw std::invalid_argument("option block/flashSize: must be positive");
    return m;
}

}  // namespace

KestrelModel::KestrelModel(const DeviceOptions& options)
    : KestrelModel(BootLoaderConfig::fromOptions(options), options) {}

KestrelModel::KestrelModel(const BootLoaderConfig& config, const DeviceOptions& options)
    : KestrelModel(config, memoryFrom(options, config)) {
    faults = options.faults;
}

void KestrelModel::onOpen(DeviceLine& line) {
    BootLoaderModel::onOpen(line);
    command_ = Command::None;
    field_.clear();
}

KestrelModel::KestrelModel(BootLoaderConfig config, Memory memory)
    : BootLoaderModel(std::move(config)),
      memory_(memory),
      flash_(static_cast<size_t>(memory.flashSize), memory.fill) {}

Bytes KestrelModel::programmed() const {
    auto from = flash_.begin() + programStart_;
    return Bytes(from, from + programLength_);
}

void KestrelModel::consumeLoader(uint8_t byte, DeviceLine& line) {
    switch (command_) {
        case Command::None:
            startCommand(byte, line);
            break;
        case Command::EraseWord:
            if (collect(byte, 2)) erase(line);
            break;
        case Command::ProgramHeader:
            if (collect(byte, 4)) programHeader(line);
            break;
        case Command::BlockStart:
            blockStart(byte, Command::BlockData, line);
            break;
        case Command::BlockData:
            blockData(byte, line);
            break;
        case Command::Checksum:
            if (collect(byte, 2)) checksum(line);
            break;
        case Command::TableHeader:
            if (collect(byte, 4)) tableHeader(line);
            break;
        case Command::TableBlockStart:
            blockStart(byte, Command::TableBlockData, line);
            break;
        case Command::TableBlockData:
            tableBlockData(byte, line);
            break;
    }
}

bool KestrelModel::collect(uint8_t byte, size_t count) {
    field_.push_back(byte);
    return field_.size() == count;
}

int KestrelModel::wordAt(size_t index) const { return field_.at(index) * 256 + field_.at(index + 1); }

void KestrelModel::startCommand(uint8_t byte, DeviceLine& line) {
    field_.clear();
    switch (byte) {
        case 'E':
            command_ = Command::EraseWord;
            break;
        case 'P':
            if (answer("program", kXon, line)) command_ = Command::ProgramHeader;
            break;
        case 'W':
            if (answer("table", kXon, line)) command_ = Command::TableHeader;
            break;
        default:
            BootLoaderModel::consumeLoader(byte, line);
            break;
    }
}

void KestrelModel::refuse(DeviceLine& line) {
    ++protocolErrors_;
    command_ = Command::None;
    if (!silenced() && !lineDropped()) line.send(Bytes{kNak}, config().answerDelayMs);
}

void KestrelModel::erase(DeviceLine& line) {
    command_ = Command::None;
    // This loader knows only the whole-chip erase.
    if (wordAt(0) != kEraseEverything) return refuse(line);
    if (!answer("erase-ack1", kXon, line)) return;
    std::fill(flash_.begin(), flash_.end(), 0xFF);
    ++erases_;
    reply("erase-ack2", kXon, line, memory_.eraseMs);
}

void KestrelModel::programHeader(DeviceLine& line) {
    int start = wordAt(0), length = wordAt(2);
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

void KestrelModel::blockStart(uint8_t byte, Command data, DeviceLine& line) {
    if (byte != kXon) return refuse(line);
    blockStart_ = data == Command::BlockData ? received_ : static_cast<int>(table_.size());
    blockFill_ = 0;
    command_ = data;
}

void KestrelModel::blockData(uint8_t byte, DeviceLine& line) {
    flash_.at(static_cast<size_t>(programStart_ + received_)) &= byte;
    sum_ += byte;
    ++received_;
    ++blockFill_;
    if (blockFill_ < memory_.blockSize && received_ < programLength_) return;
    blocks_.push_back(blockFill_);
    command_ = Command::None;
    if (!reply("block " + std::to_string(blockStart_), kXon, line, memory_.writeMs)) return;
    field_.clear();
    command_ = received_ == programLength_ ? Command::Checksum : Command::BlockStart;
}

void KestrelModel::checksum(DeviceLine& line) {
    command_ = Command::None;
    checksumReceived_ = true;
    checksumOk_ = static_cast<uint32_t>(wordAt(0)) == (sum_ & 0xFFFF);
    answer("checksum", checksumOk_ ? kXon : kNak, line);
}

void KestrelModel::tableHeader(DeviceLine& line) {
    int address = wordAt(0), length = wordAt(2);
    command_ = Command::None;
    if (address != kTableAddress || length == 0) return refuse(line);
    if (!answer("table-header", kXon, line)) return;
    tableAddress_ = address;
    tableLength_ = length;
    table_.clear();
    tableComplete_ = false;
    command_ = Command::TableBlockStart;
}

void KestrelModel::tableBlockData(uint8_t byte, DeviceLine& line) {
    table_.push_back(byte);
    ++blockFill_;
    bool last = static_cast<int>(table_.size()) == tableLength_;
    if (blockFill_ < kTableBlock && !last) return;
    command_ = Command::None;
    if (!reply("table-block " + std::to_string(blockStart_), kXon, line, memory_.writeMs)) return;
    tableComplete_ = last;
    command_ = last ? Command::None : Command::TableBlockStart;
}

}  // namespace vantor::sim
