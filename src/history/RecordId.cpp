#include "history/RecordId.h"

#include <cstdio>
#include <random>

namespace vantor {

std::string NewRecordId() {
    // The system's random source (the kernel's on Linux, the system's generator on Windows) seeds
    // every call, so two processes started together never share an id.
    std::random_device source;
    unsigned char b[16];
    for (int i = 0; i < 16; i += 4) {
        unsigned v = source();
        for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

}  // namespace vantor
