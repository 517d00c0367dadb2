#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Bytes.h"

namespace vantor {

// Expands a gzip-compressed package into a file: the expander that the compressed multi-file package
// relies on. Progress goes out in whole percentages of the compressed input consumed. A missing
// input raises 53; input that is not gzip data, damaged or cut short, or that expands to more than
// MaxOutputBytes, raises 4007 naming the file; a failure to write the output raises 75. The output
// then holds whatever was expanded so far; its owner removes it.
class ZlibTool {
public:
    // What a package may expand to unless its owner says otherwise.
    static constexpr uint64_t kDefaultMaxOutputBytes = uint64_t{64} << 20;

    std::string InputFile;
    // When set, the compressed bytes themselves (a package read once and checked), which the caller
    // keeps; InputFile then only names them in messages.
    const Bytes* InputBytes = nullptr;
    std::string OutputFile;
    std::function<void(int16_t percent_complete)> Progress;
    // A few kilobytes of compressed data can expand to gigabytes; the expansion stops at this many
    // bytes in total, all members together, rather than fill the disk.
    uint64_t MaxOutputBytes = kDefaultMaxOutputBytes;

    void Expand();

private:
    void report(int16_t percent);
    int16_t lastReported_ = -1;
};

}  // namespace vantor
