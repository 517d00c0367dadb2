#include "sim/PipitModel.h"

#include <algorithm>
#include <stdexcept>

namespace vantor::sim {

namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kNak = 0x15;

double decimal(const std::string& key, const std::string& text) {
    try {
        size_t used = 0;
        double v = std::stod(text, &used);
        if (used == text.size() && v >= 0) return v;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument("option " + key + ": '" + text + "' is not a number");
}

PipitModel::Memory memoryFrom(const DeviceOptions& options) {
    PipitModel::Memory m;
    for (const auto& [key, value] : options.extra) {
        if (key == "fill") m.fill = static_cast<uint8_t>(std::stoul(value, nullptr, 0));
        if (key == "eraseMs") m.eraseMs = decimal(key, value);
        if (key == "writeMs") m.writeMs = decimal(key, value);
    }
    return m;
}

}  // namespace

PipitModel::PipitModel(const DeviceOptions& options) : PipitModel(BootLoaderConfig::fromOptions(options), options) {}

PipitModel::PipitModel(const BootLoaderConfig& config, const DeviceOptions& options)
    : PipitModel(config, memoryFrom(options)) {
    faults = options.faults;
}

PipitModel::PipitModel(BootLoaderConfig config, Memory memory)
    : BootLoaderModel(std::move(config)),
      memory_(memory),
      flash_(kPages, Bytes(kPageSize, memory.fill)),
      blocks_(kPages, 0) {}

void PipitModel::onOpen(DeviceLine& line) {
    BootLoaderModel::onOpen(line);
    command_ = Command::None;
    field_.clear();
    programs_ = 0;
}

void PipitModel::consumeLoader(uint8_t byte, DeviceLine& line) {
    switch (command_) {
        case Command::None:
            startCommand(byte, line);
            break;
        case Command::EraseWord:
            if (collect(byte, 2)) erase(line);
            break;
        case Command::PageHeader:
            if (collect(byte, 5)) pageHeader(line);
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
    }
}

bool PipitModel::collect(uint8_t byte, size_t count) {
    field_.push_back(byte);
    return field_.size() == count;
}

int PipitModel::wordAt(size_t index) const { return field_.at(index) * 256 + field_.at(index + 1); }

void PipitModel::startCommand(uint8_t byte, DeviceLine& line) {
    field_.clear();
    switch (byte) {
        case 'E':
            command_ = Command::EraseWord;
            break;
        case 'P':
            if (answer("program " + std::to_string(programs_++), kXon, line)) command_ = Command::PageHeader;
            break;
        default:
            BootLoaderModel::consumeLoader(byte, line);
            break;
    }
}

void PipitModel::refuse(DeviceLine& line) {
    ++protocolErrors_;
    command_ = Command::None;
    if (!silenced() && !lineDropped()) line.send(Bytes{kNak}, config().answerDelayMs);
}

void PipitModel::erase(DeviceLine& line) {
    command_ = Command::None;
    eraseWord_ = wordAt(0);
    if (eraseWord_ != kEraseEverything) return refuse(line);
    if (!answer("erase-ack1", kXon, line)) return;
    for (auto& p : flash_) std::fill(p.begin(), p.end(), 0xFF);
    ++erases_;
    reply("erase-ack2", kXon, line, memory_.eraseMs);
}

void PipitModel::pageHeader(DeviceLine& line) {
    int page = field_[0] - '0';
    command_ = Command::None;
    if (page < 0 || page >= kPages || wordAt(1) != kWindow || wordAt(3) != kPageSize) return refuse(line);
    if (!answer("header " + std::to_string(page), kXon, line)) return;
    page_ = page;
    pagesStarted_.push_back(page);
    received_ = 0;
    sum_ = 0;
    blocks_[static_cast<size_t>(page)] = 0;
    command_ = Command::BlockStart;
}

void PipitModel::blockStart(uint8_t byte, DeviceLine& line) {
    if (byte != kXon) return refuse(line);
    blockStart_ = received_;
    command_ = Command::BlockData;
}

void PipitModel::blockData(uint8_t byte, DeviceLine& line) {
    flash_[static_cast<size_t>(page_)][static_cast<size_t>(received_)] &= byte;
    sum_ += byte;
    ++received_;
    if (received_ - blockStart_ < kBlockSize) return;
    ++blocks_[static_cast<size_t>(page_)];
    command_ = Command::None;
    if (!reply("block " + std::to_string(page_) + ":" + std::to_string(blockStart_), kXon, line, memory_.writeMs))
        return;
    field_.clear();
    command_ = received_ == kPageSize ? Command::Checksum : Command::BlockStart;
}

void PipitModel::checksum(DeviceLine& line) {
    command_ = Command::None;
    bool ok = static_cast<uint32_t>(wordAt(0)) == (sum_ & 0xFFFF);
    if (ok) pagesVerified_.push_back(page_);
    answer("checksum " + std::to_string(page_), ok ? kXon : kNak, line);
}

}  // namespace vantor::sim
