#include "files/clsBootFile.h"

#include <cctype>

#include "platform/Error.h"

namespace vantor {

namespace {
int hexDigit(char c) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) raiseTypeMismatch("clsBootFile.Verify");
    return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}
}  // namespace

void clsBootFile::Verify(const std::string& strFile, bool) {
    if (strFile.size() % 2 != 0)
        raise(4004, "clsBootFile.Verify",
              "The boot file for the selected device has been corrupted, please reinstall the application.");
    if (strFile.empty()) raiseSubscript("clsBootFile.Verify");
    // A bad pair leaves the image filled up to that pair, as the loader has always done.
    image_.assign(strFile.size() / 2, 0);
    for (size_t i = 0; i < image_.size(); ++i)
        image_[i] = static_cast<uint8_t>(hexDigit(strFile[2 * i]) * 16 + hexDigit(strFile[2 * i + 1]));
}

}  // namespace vantor
