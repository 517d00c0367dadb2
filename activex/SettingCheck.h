#pragma once
#include <string>

namespace vantor::activex {

// The checks a path or address from outside the program gets before the control takes it: a form's
// saved properties come from a file anyone may have edited, and a web page must not be able to point
// the control anywhere. Each raises error 380 (invalid property value) naming the setting.
class SettingCheck {
public:
    // Text without NUL or other control characters.
    static void text(const std::string& value, const std::string& source);
    // Empty (the default), or an absolute path of a folder that exists.
    static void folder(const std::string& value, const std::string& source);
    // An absolute path of a file or folder that exists.
    static void file(const std::string& value, const std::string& source);
};

}  // namespace vantor::activex
