/*
 * Checks the CRC-32 helpers against known check values and against zlib's crc32 on random data.
 * Each value is checked both as the eight-digit uppercase hex string and through the byte-by-byte
 * register update.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <random>

#include "comm/modCRC.h"

using namespace vantor;

TEST(Crc32, CheckValues) {
    EXPECT_EQ(GetCRC32(Bytes{}), "00000000");
    EXPECT_EQ(GetCRC32(Bytes{0x00}), "D202EF8D");
    EXPECT_EQ(GetCRC32(toBytes("123456789")), "CBF43926");
    // ShiftRight1 is a logical shift: the high bit is not carried down, so 0x80000001 becomes
    // 0x40000000.
    EXPECT_EQ(ShiftRight1(0x80000001u), 0x40000000u);
}

TEST(Crc32, AgreesWithZlibAndKeepsLeadingZeros) {
    // The fixed seed gives the same 400 buffers of 0 to 699 bytes on every run.
    std::mt19937 rng(7);
    bool sawLeadingZero = false;
    for (int round = 0; round < 400; ++round) {
        Bytes data(rng() % 700);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        uLong z = crc32(0L, data.data(), static_cast<uInt>(data.size()));
        char expected[9];
        // %08lX pads to eight digits, so a CRC below 0x10000000 keeps its leading zero.
        std::snprintf(expected, sizeof expected, "%08lX", z);
        ASSERT_EQ(GetCRC32(data), expected) << "length " << data.size();
        // The bit-by-bit register update gives the same value.
        uint32_t reg = 0xFFFFFFFFu;
        for (uint8_t b : data) UpdateCRC32(reg, b);
        // The register starts at all ones and the CRC is its complement.
        ASSERT_EQ(~reg, z) << "length " << data.size();
        sawLeadingZero |= expected[0] == '0';
    }
    EXPECT_TRUE(sawLeadingZero) << "the sample should include a CRC below 0x10000000";
}
