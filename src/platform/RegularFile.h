#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Bytes.h"

namespace vantor {

// A whole file read in one go through one open handle, for a caller that must use exactly the bytes
// it checked: the handle itself is asked whether it is a regular file (a pipe, a device or a folder
// put in the file's place is never read, and opening one never waits for a writer), and nothing
// beyond `limit` bytes is kept.
struct RegularFileRead {
    // Denied: the file is there but this process may not read it.
    enum class Outcome { Read, Missing, NotRegular, TooLarge, Denied, Unreadable };
    Outcome outcome = Outcome::Unreadable;
    Bytes bytes;      // the content, when read
    std::string why;  // the system's reason, when not

    bool read() const { return outcome == Outcome::Read; }
    // Says what was found instead of a readable file, naming the path, for a refusal's text.
    std::string problem(const std::string& path, size_t limit) const;
};

RegularFileRead ReadRegularFile(const std::string& path, size_t limit);

// The platform files' shared parts (PosixRegularFile.cpp, WinRegularFile.cpp), so that both refuse
// alike. A refusal with the system's reason:
RegularFileRead RegularFileFailure(RegularFileRead::Outcome outcome, std::string why);
// Reads an opened regular file to its end through `readSome` (bytes read, 0 at the end, or -1 with
// `why` set), keeping nothing beyond `limit`; `sizeHint` is the size the system reported.
using RegularFileChunkReader = std::function<long long(uint8_t* into, size_t room, std::string& why)>;
RegularFileRead ReadRegularFileChunks(size_t limit, unsigned long long sizeHint, const RegularFileChunkReader& readSome);

}  // namespace vantor
