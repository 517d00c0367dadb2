/*
 * Turns a "baud,parity,data,stop" string into LineSettings and back, raising the invalid-property
 * error under the given source for any other form.
 */
#include "comm/clsComm.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "platform/Error.h"

namespace vantor {

namespace {
bool allDigits(const std::string& s) {
    // The rate field is limited to seven digits, so stoi cannot overflow. "9600" passes; "" and
    // "96a0" fail.
    if (s.empty() || s.size() > 7) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}
}  // namespace

LineSettings LineSettings::parse(const std::string& text, const std::string& source) {
    std::vector<std::string> parts;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) parts.push_back(item);
    // getline drops an empty last field, so "9600,N,8,1," would pass as four fields.
    if (parts.size() != 4 || text.back() == ',' || !allDigits(parts[0]) || parts[1].size() != 1 || parts[2] != "8" ||
        (parts[3] != "1" && parts[3] != "2"))
        raiseInvalidProperty(source);
    LineSettings s;
    s.baud = std::stoi(parts[0]);
    s.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
    // The earlier check lets any single character through as parity and "0000" as a rate, so both
    // are checked again here; "9600,n,8,1" is accepted and stored with 'N'.
    if (s.baud <= 0 || s.parity != 'N') raiseInvalidProperty(source);
    s.dataBits = 8;
    // The character '1' or '2' becomes the number 1 or 2.
    s.stopBits = parts[3][0] - '0';
    return s;
}

std::string LineSettings::text() const {
    // Writes the same form back, for example "115200,N,8,2".
    return std::to_string(baud) + "," + parity + "," + std::to_string(dataBits) + "," + std::to_string(stopBits);
}

}  // namespace vantor
