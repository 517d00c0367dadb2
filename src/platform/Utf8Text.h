#pragma once
#include <string>

namespace vantor {

// Text held as bytes (a file name from a Linux folder, a scanner's answer) made fit for a reader
// that takes UTF-8 only (a JSON or XML parser, a UTF-8 database): each byte that is not part of a
// well-formed UTF-8 character becomes the four characters \xNN (its value in hex), so nothing is
// lost from sight; everything else is passed on as it is. `repaired`, when given, is set true when
// any byte had to be written so (and left alone otherwise).
std::string ValidUtf8(const std::string& text, bool* repaired = nullptr);
// Whether the text is well-formed UTF-8 already.
bool IsValidUtf8(const std::string& text);

}  // namespace vantor
