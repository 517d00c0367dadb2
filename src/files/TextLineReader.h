#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// Reads a text file line by line through a buffer of fixed size, so that a firmware file of any
// length is parsed in a little memory beyond its image. Lines end at CR LF, at LF or at CR alone; a
// line end at the very end of the file opens no further line. The views handed out stay valid until
// the next call to next().
class TextLineReader {
public:
    static constexpr size_t kChunk = 64 * 1024;

    // Reads from `file`, which the caller keeps open; a failed read raises error 57 (device I/O
    // error) with `source` and the file's `path` in the description.
    TextLineReader(std::FILE* file, std::string source, std::string path);
    // Reads from bytes already in memory (a file read once and checked), which the caller keeps.
    TextLineReader(const std::vector<uint8_t>& content, std::string source, std::string path);

    // The next line without its line end; false once the file is exhausted.
    bool next(std::string_view& line);
    // The line end that followed the line last returned: "\r\n", "\n", "\r", or "" at the end.
    std::string_view lineEnd() const { return lineEnd_; }
    // Offset in the file of the first character of the line last returned.
    int64_t lineStart() const { return lineStart_; }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // Appends what the file holds next, moving the unread rest to the front first; false at the end
    // of the file.
    bool fill();
    // Index of the next c at or after begin_ within the data read so far, or kNone.
    size_t findNext(char c, size_t& memo, size_t& searched) const;

    std::FILE* file_ = nullptr;
    const std::vector<uint8_t>* memory_ = nullptr;
    size_t memoryRead_ = 0;
    std::string source_;
    std::string path_;
    std::vector<char> buf_;
    size_t begin_ = 0;  // first unread character
    size_t end_ = 0;    // one past the last character read
    int64_t bufferOffset_ = 0;  // file offset of buf_[0]
    bool eof_ = false;
    // The next LF and CR found (kNone: none in [begin_, searched)); kept across lines so that a file
    // with one kind of line end is still scanned only once.
    mutable size_t lf_ = kNone, lfSearched_ = 0;
    mutable size_t cr_ = kNone, crSearched_ = 0;
    std::string_view lineEnd_;
    int64_t lineStart_ = 0;
};

}  // namespace vantor
