/*
 * Checks DecodeBase64 against the system base64 tool. For each length, random bytes are written to
 * a temporary file and encoded by `base64 -w0` through a pipe, and the text read back must decode
 * to exactly those bytes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "trust/Base64.h"

using namespace vantor;

// Every length around the groups' edges, encoded by the system's base64, decodes to the same bytes.
TEST(Base64Oracle, DecodesWhatBase64Encodes) {
    std::mt19937 random(11);
    for (size_t length : {1u, 2u, 3u, 4u, 5u, 31u, 32u, 33u, 64u, 74u, 1000u}) {
        Bytes data(length);
        for (auto& b : data) b = static_cast<uint8_t>(random());
        char path[] = "/tmp/vantor-b64-XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(fd);
        FILE* p = popen((std::string("base64 -w0 ") + path).c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string text;
        char piece[256];
        for (size_t n; (n = fread(piece, 1, sizeof piece, p)) > 0;) text.append(piece, n);
        pclose(p);
        std::remove(path);
        // Unwrapped output is four characters for each started group of three bytes, so length 74
        // gives (74+2)/3*4 = 100 characters with one '=' of padding.
        ASSERT_EQ(text.size(), (length + 2) / 3 * 4) << length;
        auto decoded = DecodeBase64(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(*decoded, data) << length;
    }
}
