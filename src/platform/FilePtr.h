#pragma once

#include <cstdio>
#include <memory>

namespace vantor {

// A C stream that closes itself, for the file readers that go through stdio.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace vantor
