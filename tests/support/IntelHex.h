/*
 * Writes Intel HEX lines for test input: record assembles one line with its checksum, and data,
 * segment and end supply record types 00, 02 and 01.
 */
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Bytes.h"

namespace vantor::testing {

// Builds Intel HEX records with correct counts and checksums, one per line, CR LF ended.
struct IntelHex {
    static std::string record(uint8_t type, uint16_t address, const Bytes& data) {
        // The checksum covers the count, both address bytes, the type and every data byte; only
        // the low byte of sum is used.
        uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8) + (address & 0xFF) + type;
        std::string line = ":" + byte(static_cast<uint8_t>(data.size())) + byte(address >> 8) + byte(address & 0xFF) + byte(type);
        for (uint8_t b : data) {
            line += byte(b);
            sum += b;
        }
        // Two's complement of that low byte, so all bytes of the line add up to 0 mod 256. For
        // example, the end record sums to 01, giving 0x100 - 1 = FF.
        return line + byte(static_cast<uint8_t>(0x100 - (sum & 0xFF))) + "\r\n";
    }
    static std::string data(uint16_t address, const Bytes& bytes) { return record(0x00, address, bytes); }
    static std::string segment(uint16_t segment) {
        // The segment value is sent big-endian as two data bytes at address 0.
        return record(0x02, 0, Bytes{static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment & 0xFF)});
    }
    static std::string end() { return ":00000001FF\r\n"; }
    // Masking to the low byte keeps the output at exactly two hex digits, which fills buf with its
    // terminator.
    static std::string byte(uint32_t b) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02X", b & 0xFF);
        return buf;
    }
};

}  // namespace vantor::testing
