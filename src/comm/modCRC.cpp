#include "comm/modCRC.h"

#include <zlib.h>

#include <algorithm>

namespace vantor {

uint32_t ShiftRight1(uint32_t value) { return value >> 1; }

void UpdateCRC32(uint32_t& crc, uint8_t byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (ShiftRight1(crc) ^ 0xEDB88320u) : ShiftRight1(crc);
}

// The same CRC as UpdateCRC32 gives byte by byte, taken from zlib: eight steps a byte are fine for
// a small file but cost tens of milliseconds for each MiB of a package, more than expanding it.
std::string GetCRC32(const Bytes& data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const uint8_t* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        uInt n = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
        crc = crc32(crc, p, n);
        p += n;
        left -= n;
    }
    return hexPadded(static_cast<uint32_t>(crc), 8);
}

}  // namespace vantor
