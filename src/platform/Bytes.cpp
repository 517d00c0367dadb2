/*
 * Formats 32-bit values as upper-case hexadecimal text, either bare or padded and cut to a fixed
 * width.
 */
#include "platform/Bytes.h"

#include <cstdio>

namespace vantor {

std::string hex(uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", value);
    return buf;
}

std::string hexPadded(uint32_t value, int digits) {
    // Example: 0x1A3 with 2 digits gives "001A3", cut to "A3".
    std::string s = std::string(static_cast<size_t>(digits), '0') + hex(value);
    return s.substr(s.size() - static_cast<size_t>(digits));
}

}  // namespace vantor
