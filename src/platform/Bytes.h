#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

using Bytes = std::vector<uint8_t>;

inline Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Upper-case hexadecimal without leading zeros, as the system writes bytes in its messages.
std::string hex(uint32_t value);
// The right-most `digits` characters of hex(value) padded with zeros.
std::string hexPadded(uint32_t value, int digits);

}  // namespace vantor
