#pragma once
#include <cstdint>
#include <string>

#include "platform/Bytes.h"

namespace vantor {

// CRC-32 as in IEEE 802.3 and zlib, computed bit by bit; the result is 8 upper-case hex digits.
std::string GetCRC32(const Bytes& data);
void UpdateCRC32(uint32_t& crc, uint8_t byte);
uint32_t ShiftRight1(uint32_t value);

}  // namespace vantor
