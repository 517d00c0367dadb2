#include "platform/JsonText.h"

#include <cstdio>

#include "platform/Utf8Text.h"

namespace vantor {

std::string JsonQuoted(const std::string& text) {
    std::string out = "\"";
    // JSON is UTF-8: a byte that is not part of a character is written as \xNN text.
    for (unsigned char c : ValidUtf8(text)) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace vantor
