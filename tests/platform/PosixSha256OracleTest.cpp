/*
 * Checks the streaming Sha256 and sha256FileHex against sha256sum, using random data whose lengths
 * straddle the 64-byte block padding: 55 is the longest that pads within one block, 56 needs two.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/Sha256.h"

using namespace vantor;

// Lengths around the padding's edges, fed in uneven pieces, against the system's sha256sum.
TEST(Sha256Oracle, MatchesSha256sumAcrossPaddingEdgesAndPieces) {
    // Fixed seed, so every run hashes the same data.
    std::mt19937 random(7);
    for (size_t length : {1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 4097u}) {
        Bytes data(length);
        for (auto& b : data) b = static_cast<uint8_t>(random());
        char path[] = "/tmp/vantor-sha-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(fd);
        std::string command = std::string("sha256sum ") + path;
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char out[65] = {};
        // The first 64 characters are the hex digest; out stays terminated.
        ASSERT_EQ(fread(out, 1, 64, p), 64u);
        pclose(p);

        Sha256 hash;
        // Piece sizes run 1, 4, 13, 40…; min trims the last, so for 55 bytes the pieces are 1, 4,
        // 13, 37.
        for (size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 % 71 + 1) {
            hash.update(data.data() + at, std::min(piece, data.size() - at));
        }
        EXPECT_EQ(hash.hexDigest(), std::string(out)) << length;
        EXPECT_EQ(sha256FileHex(path), std::string(out)) << length;
        std::remove(path);
    }
}

