#pragma once
#include <string>

namespace vantor {

// Windows speaks UTF-16 and the library UTF-8: the two conversions every Windows file needs.
std::wstring wideFromUtf8(const std::string& text);
std::string utf8FromWide(const std::wstring& text);

}  // namespace vantor
