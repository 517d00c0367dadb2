#include "history/RecordId.h"

#include <sodium.h>

#include <cstdio>

#include "history/History.h"
#include "platform/Error.h"

namespace vantor {

std::string NewRecordId() {
    // libsodium's generator draws from the system's source (getrandom on Linux, RtlGenRandom on
    // Windows) on every call, so two processes started together never share an id. sodium_init is
    // safe to call from any thread and any number of times; it must have run before the first draw.
    static const bool ready = sodium_init() >= 0;
    if (!ready) raise(kHistoryError, "History", "The random source could not be initialised.");
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

}  // namespace vantor
