#include "platform/RegularFile.h"

#include <utility>

namespace vantor {

std::string RegularFileRead::problem(const std::string& path, size_t limit) const {
    switch (outcome) {
        case Outcome::Read: return path + " was read";
        case Outcome::Missing: return path + " does not exist";
        case Outcome::NotRegular: return path + " is not a regular file (" + why + ")";
        case Outcome::TooLarge:
            return path + " is larger than " + std::to_string(limit) + " bytes, more than any file of this kind holds";
        case Outcome::Denied: return path + " may not be read by this process (" + why + ")";
        case Outcome::Unreadable: break;
    }
    return path + " cannot be read (" + why + ")";
}

RegularFileRead RegularFileFailure(RegularFileRead::Outcome outcome, std::string why) {
    RegularFileRead r;
    r.outcome = outcome;
    r.why = std::move(why);
    return r;
}

RegularFileRead ReadRegularFileChunks(size_t limit, unsigned long long sizeHint, const RegularFileChunkReader& readSome) {
    using Outcome = RegularFileRead::Outcome;
    RegularFileRead r;
    if (sizeHint > 0 && sizeHint <= limit) r.bytes.reserve(static_cast<size_t>(sizeHint));
    // Per thread rather than on the stack: a host's thread may have a small stack.
    static thread_local uint8_t chunk[64 * 1024];
    for (;;) {
        std::string why;
        long long n = readSome(chunk, sizeof chunk, why);
        if (n < 0) return RegularFileFailure(Outcome::Unreadable, std::move(why));
        if (n == 0) break;
        // A file that grows while it is read is judged by what it held: past the limit it is refused.
        if (r.bytes.size() + static_cast<size_t>(n) > limit) return RegularFileFailure(Outcome::TooLarge, "");
        r.bytes.insert(r.bytes.end(), chunk, chunk + n);
    }
    r.outcome = Outcome::Read;
    return r;
}

}  // namespace vantor
