#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace vantor {

// Expands a gzip-compressed package into a file: the expander that the compressed multi-file package
// relies on. Progress goes out in whole percentages of the compressed input consumed. A missing
// input raises 53; input that is not gzip data, damaged or cut short raises 4007 naming the file;
// a failure to write the output raises 75. The output then holds whatever was expanded so far; its
// owner removes it.
class ZlibTool {
public:
    std::string InputFile;
    std::string OutputFile;
    std::function<void(int16_t percent_complete)> Progress;

    void Expand();

private:
    void report(int16_t percent);
    int16_t lastReported_ = -1;
};

}  // namespace vantor
