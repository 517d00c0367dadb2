/*
 * Splits text from a stdio file or a byte vector into lines ended by LF, CR or CR LF. The text is
 * read in chunks into one buffer. next finds the nearest line end after begin_ and returns a view
 * into the buffer. fill slides the unread tail to the front, then reads more. A returned view
 * stays valid only until the next call, which may move or grow the buffer.
 */
#include "files/TextLineReader.h"

#include <algorithm>
#include <cstring>

#include "platform/Error.h"

namespace vantor {

TextLineReader::TextLineReader(std::FILE* file, std::string source, std::string path)
    : file_(file), source_(std::move(source)), path_(std::move(path)), buf_(kChunk) {}

TextLineReader::TextLineReader(const std::vector<uint8_t>& content, std::string source, std::string path)
    : memory_(&content), source_(std::move(source)), path_(std::move(path)), buf_(kChunk) {}

// memo keeps the last position found for c, and searched keeps how far the search has gone. So
// bytes already scanned are not scanned again while a long line waits for fill. A memo before
// begin_ belongs to a line already returned and is dropped.
size_t TextLineReader::findNext(char c, size_t& memo, size_t& searched) const {
    if (memo != kNone && memo >= begin_) return memo;
    size_t from = std::max(begin_, searched);
    const void* hit = from < end_ ? std::memchr(buf_.data() + from, c, end_ - from) : nullptr;
    if (!hit) {
        memo = kNone;
        searched = end_;
        return kNone;
    }
    memo = static_cast<size_t>(static_cast<const char*>(hit) - buf_.data());
    searched = memo + 1;
    return memo;
}

bool TextLineReader::fill() {
    if (begin_ > 0) {
        const size_t shift = begin_;
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= shift;
        begin_ = 0;
        bufferOffset_ += static_cast<int64_t>(shift);
        // Memos and search marks are buffer positions, so they move down by shift. A memo inside
        // the discarded part becomes kNone.
        for (auto [memo, searched] : {std::pair{&lf_, &lfSearched_}, std::pair{&cr_, &crSearched_}}) {
            *memo = *memo == kNone || *memo < shift ? kNone : *memo - shift;
            *searched = *searched > shift ? *searched - shift : 0;
        }
    }
    // A line longer than the buffer makes it grow; nothing else does.
    if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
    size_t got = 0;
    if (memory_) {
        // A vector source copies as much as fits. Once it is used up, got is 0 and the reader
        // reaches end of input.
        got = std::min(buf_.size() - end_, memory_->size() - memoryRead_);
        if (got) std::memcpy(buf_.data() + end_, memory_->data() + memoryRead_, got);
        memoryRead_ += got;
    } else {
        got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
    }
    if (got == 0) {
        // Zero bytes from fread with the file's error flag set is error 57, not end of input.
        if (file_ && std::ferror(file_)) raise(57, source_, "Device I/O error while reading " + path_ + ".");
        eof_ = true;
        return false;
    }
    end_ += got;
    return true;
}

bool TextLineReader::next(std::string_view& line) {
    for (;;) {
        size_t e = std::min(findNext('\n', lf_, lfSearched_), findNext('\r', cr_, crSearched_));
        if (e == kNone) {
            if (!eof_) {
                fill();
                continue;
            }
            // At end of input, text after the last line end comes back as a final line with an
            // empty end. When nothing is left, next returns false.
            if (begin_ >= end_) return false;
            e = end_;
        } else if (buf_[e] == '\r' && e + 1 == end_ && !eof_) {
            // Whether an LF follows this CR is only known once more has been read.
            fill();
            continue;
        }
        size_t endLength = 0;
        // The end is 2 bytes only for CR directly followed by LF. For "a\r\nb", the line is "a"
        // with end "\r\n", and the next line starts at b.
        if (e < end_) endLength = buf_[e] == '\r' && e + 1 < end_ && buf_[e + 1] == '\n' ? 2 : 1;
        line = std::string_view(buf_.data() + begin_, e - begin_);
        lineEnd_ = std::string_view(buf_.data() + e, endLength);
        lineStart_ = bufferOffset_ + static_cast<int64_t>(begin_);
        begin_ = e + endLength;
        return true;
    }
}

}  // namespace vantor
