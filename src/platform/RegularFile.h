#pragma once
#include <cstddef>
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

}  // namespace vantor
