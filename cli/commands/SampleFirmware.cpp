#include "cli/commands/SampleFirmware.h"

#include "platform/Error.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace vantor::cli {

namespace {
// Where the Kestrel image keeps its base number (five characters) and identity (two bytes).
constexpr size_t kBaseNumberAt = 0xFF0;
constexpr size_t kIdAt = 0xFFE;

std::string record(char type, uint32_t address, const uint8_t* data, size_t n) {
    uint8_t count = static_cast<uint8_t>(n + 3);
    unsigned sum = count + (address >> 8 & 0xFF) + (address & 0xFF);
    char buf[8];
    std::string line = std::string("S") + type;
    std::snprintf(buf, sizeof buf, "%02X%04X", count, address & 0xFFFF);
    line += buf;
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", data[i]);
        line += buf;
        sum += data[i];
    }
    std::snprintf(buf, sizeof buf, "%02X", ~sum & 0xFF);
    return line + buf + "\n";
}
}  // namespace

Bytes SampleFirmware::image(size_t size) {
    // The identity and base number sit near the end of the first 4 KiB: a smaller image cannot hold
    // them, and writing them anyway would run past its end.
    if (size < kIdAt + 2) raiseSubscript("SampleFirmware.image");
    Bytes image(size);
    uint32_t x = 0x2545F491;
    for (auto& b : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
    }
    std::memcpy(&image[kBaseNumberAt], kBaseNumber, 5);
    image[kIdAt] = 0x00;
    image[kIdAt + 1] = 0x0A;
    return image;
}

std::string SampleFirmware::sRecords(const Bytes& image, const std::string& headerName) {
    std::string text = record('0', 0, reinterpret_cast<const uint8_t*>(headerName.data()), headerName.size());
    for (size_t at = 0; at < image.size(); at += 32)
        text += record('1', static_cast<uint32_t>(at), &image[at], std::min<size_t>(32, image.size() - at));
    return text + record('9', 0, nullptr, 0);
}

}  // namespace vantor::cli
