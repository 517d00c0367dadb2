#pragma once
#include <sodium/crypto_hash_sha256.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Bytes.h"

namespace vantor {

// SHA-256, so that a record or a recorded session can name a firmware file by its content: the
// digest a technician gets from `sha256sum` for the same file. The hashing is libsodium's.
class Sha256 {
public:
    Sha256();
    void update(const uint8_t* data, size_t length);
    void update(const Bytes& data) { update(data.data(), data.size()); }
    // Ends the hash; the object starts again afterwards.
    std::array<uint8_t, 32> digest();
    // 64 lower-case hexadecimal digits, as sha256sum writes them.
    std::string hexDigest();

private:
    crypto_hash_sha256_state state_{};
};

std::string sha256Hex(const Bytes& data);
// The file is read in pieces, so a large image never needs a second copy in memory. A file that
// cannot be opened or read raises error 53 naming it.
std::string sha256FileHex(const std::string& path);

}  // namespace vantor
