#pragma once
#include <istream>
#include <string>
#include <vector>

#include "platform/Bytes.h"

namespace vantor {

// A recorded serial dialogue in umockdev's script format, so that a session recorded with
// umockdev-record and one written by `--record` are the same kind of file and umockdev-run can
// replay either.
//
// One operation a line: "w <ms> <data>" is what the host wrote, "r <ms> <data>" what the device
// answered, <ms> the pause since the operation before. Bytes below 32 are written '^' followed by
// the byte plus 64, and '^' itself as "^`"; every other byte is itself. umockdev-run splits and joins
// consecutive lines of one direction freely, which is what lets a long run wrap over several lines.
// Comment lines start with '#'; those that start "# vantor: " carry what the byte stream cannot (line
// settings, breaks, the control's step), which umockdev ignores and our replayer checks.
class SessionScript {
public:
    struct Line {
        enum class Kind { Write, Read, Note, Fuzz, Stop };
        Kind kind = Kind::Note;
        int number = 0;    // 1-based line number in the file
        long ms = 0;       // pause before the operation
        Bytes data;        // Write, Read
        std::string note;  // Note: the text after "# vantor: "; Fuzz: the percentage
    };

    // Raises 380 naming the line for anything it cannot read; plain comments, blank lines and
    // umockdev's device lines ("d ...") are skipped.
    static SessionScript parse(std::istream& in, const std::string& name);
    static SessionScript load(const std::string& path);

    const std::vector<Line>& lines() const { return lines_; }
    // The value of the first "# vantor: <key> <value>" note, or "".
    std::string header(const std::string& key) const;

    static std::string encode(const Bytes& data);
    // Raises 380 on a '^' that ends the text.
    static Bytes decode(const std::string& text, const std::string& where);

    // Longest data of one line written by --record; a longer run continues on the next line.
    static constexpr size_t kWrapBytes = 64;

private:
    std::vector<Line> lines_;
};

}  // namespace vantor
