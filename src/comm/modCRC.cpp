#include "comm/modCRC.h"

namespace vantor {

uint32_t ShiftRight1(uint32_t value) { return value >> 1; }

void UpdateCRC32(uint32_t& crc, uint8_t byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (ShiftRight1(crc) ^ 0xEDB88320u) : ShiftRight1(crc);
}

std::string GetCRC32(const Bytes& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : data) UpdateCRC32(crc, b);
    return hexPadded(~crc, 8);
}

}  // namespace vantor
