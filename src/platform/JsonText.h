#pragma once
#include <string>

namespace vantor {

// A JSON string literal for any bytes the library holds (file names, a scanner's answers): the
// quotes, the backslash and every control character escaped (\b \f \n \r \t by their short names,
// the others as \u00xx), each byte that is not part of a UTF-8 character written as the text \xNN
// (so any JSON parser takes it), everything else passed on as it is.
std::string JsonQuoted(const std::string& text);

}  // namespace vantor
