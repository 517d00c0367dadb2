#include "cli/terminal/TerminalWidth.h"

#include <cstdlib>

namespace vantor::cli {

namespace {
// Where the system does not say, a COLUMNS set by the user's shell is the next best guess.
int columnsFromEnvironment() {
    const char* text = std::getenv("COLUMNS");
    if (!text || !*text) return 0;
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    return *end == '\0' && n > 0 && n < 10000 ? static_cast<int>(n) : 0;
}
}  // namespace

// The width is asked of the system once and kept until the platform's resized() says it changed.
int TerminalWidth::columns() {
    if (columns_ == 0 || resized()) {
        columns_ = query(fd_);
        if (columns_ <= 0) columns_ = columnsFromEnvironment();
        if (columns_ <= 0) columns_ = kFallback;
    }
    return columns_;
}

}  // namespace vantor::cli
