/*
 * Checks Sha256 against fixed digests, including the empty input and a one-million-byte input, and
 * checks that sha256FileHex reports a missing file as error 53. It also checks that taking a
 * digest resets the hash state.
 */
#include <gtest/gtest.h>

#include "platform/Error.h"
#include "platform/Sha256.h"

using namespace vantor;

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The input size is printed on failure because the million-byte input would be too long to
    // print itself.
    for (const auto& c : cases) EXPECT_EQ(sha256Hex(toBytes(c.input)), c.digest) << c.input.size();
}

TEST(Sha256, AMissingFileIsError53NamingIt) {
    try {
        sha256FileHex("/nonexistent/firmware.mot");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 53);
        EXPECT_NE(e.description.find("/nonexistent/firmware.mot"), std::string::npos);
    }
}

// If the hash kept its state after hexDigest, the second digest would be of "abcabc" and would not
// equal the digest of "abc" alone.
TEST(Sha256, StartsAgainAfterADigest) {
    Sha256 hash;
    hash.update(toBytes("abc"));
    hash.hexDigest();
    hash.update(toBytes("abc"));
    EXPECT_EQ(hash.hexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
