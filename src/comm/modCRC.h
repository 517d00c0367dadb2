#pragma once
#include <cstdint>
#include <string>

#include "platform/Bytes.h"

namespace vantor {

// CRC-32 as in IEEE 802.3 and zlib; the result is 8 upper-case hex digits.
std::string GetCRC32(const Bytes& data);
// One byte into the register, bit by bit (register starts at 0xFFFFFFFF, complemented at the end).
void UpdateCRC32(uint32_t& crc, uint8_t byte);
uint32_t ShiftRight1(uint32_t value);

}  // namespace vantor
