#pragma once
#include <string>

namespace vantor {

// Windows speaks UTF-16 and the library UTF-8: the two conversions every Windows file needs.
std::wstring wideFromUtf8(const std::string& text);
std::string utf8FromWide(const std::wstring& text);
// What Windows says of a system error code, in UTF-8, without its closing full stop and line end.
std::string systemErrorText(unsigned long code);

}  // namespace vantor
