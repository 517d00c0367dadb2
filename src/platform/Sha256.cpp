/*
 * Wraps libsodium's incremental SHA-256 state and writes the digest as hexadecimal, for a byte
 * buffer or for a file read in 64 KiB pieces.
 */
#include "platform/Sha256.h"

#include <sodium/utils.h>

#include <fstream>

#include "platform/Error.h"
#include "platform/Utf8Path.h"

namespace vantor {

Sha256::Sha256() { crypto_hash_sha256_init(&state_); }

void Sha256::update(const uint8_t* data, size_t length) {
    if (length > 0) crypto_hash_sha256_update(&state_, data, length);
}

std::array<uint8_t, 32> Sha256::digest() {
    std::array<uint8_t, 32> out{};
    crypto_hash_sha256_final(&state_, out.data());
    // Starting afresh lets the same object hash another input instead of reusing a finished state.
    crypto_hash_sha256_init(&state_);
    return out;
}

std::string Sha256::hexDigest() {
    const auto bytes = digest();
    char text[2 * 32 + 1];
    sodium_bin2hex(text, sizeof text, bytes.data(), bytes.size());
    return text;
}

std::string sha256Hex(const Bytes& data) {
    Sha256 hash;
    hash.update(data);
    return hash.hexDigest();
}

std::string sha256FileHex(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) raiseFileNotFound(path, "Sha256");
    Sha256 hash;
    std::array<char, 65536> piece{};
    while (in) {
        in.read(piece.data(), piece.size());
        // The last read ends the loop but may still have delivered bytes, so gcount, not the piece
        // size, is hashed.
        hash.update(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<size_t>(in.gcount()));
    }
    // End of file sets eofbit and failbit, which is expected here; only badbit means a read
    // failed.
    if (in.bad()) raiseFileNotFound(path, "Sha256");
    return hash.hexDigest();
}

}  // namespace vantor
