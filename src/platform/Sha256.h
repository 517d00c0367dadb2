#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Bytes.h"

namespace vantor {

// SHA-256, so that a record or a recorded session can name a firmware file by its content: the
// digest a technician gets from `sha256sum` for the same file.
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
    void compress(const uint8_t* block);

    std::array<uint32_t, 8> state_{};
    std::array<uint8_t, 64> buffer_{};
    size_t buffered_ = 0;
    uint64_t totalBytes_ = 0;
};

std::string sha256Hex(const Bytes& data);
// The file is read in pieces, so a large image never needs a second copy in memory. A file that
// cannot be opened or read raises error 53 naming it.
std::string sha256FileHex(const std::string& path);

}  // namespace vantor
