#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Bytes.h"

namespace vantor::testing {

// Builds Motorola S-record text for tests: every line gets its correct count and checksum unless
// the test breaks it on purpose afterwards.
class SRecordWriter {
  public:
    // One record of the given type ('0' to '9'); the address takes 2, 3 or 4 bytes by type.
    static std::string line(char type, uint32_t address, const Bytes& data) {
        int addressBytes = addressBytesOf(type);
        Bytes fields;
        fields.push_back(static_cast<uint8_t>(addressBytes + data.size() + 1));
        for (int i = addressBytes - 1; i >= 0; --i)
            fields.push_back(static_cast<uint8_t>(address >> (8 * i)));
        fields.insert(fields.end(), data.begin(), data.end());
        unsigned sum = 0;
        for (uint8_t b : fields) sum += b;
        fields.push_back(static_cast<uint8_t>(~sum & 0xFF));
        std::string text = std::string("S") + type;
        char pair[3];
        for (uint8_t b : fields) {
            std::snprintf(pair, sizeof pair, "%02X", b);
            text += pair;
        }
        return text;
    }

    // An S0 header whose data are the bytes of name.
    static std::string header(const std::string& name) {
        return line('0', 0, Bytes(name.begin(), name.end()));
    }

    // A whole file: header, the image cut into records of perRecord bytes at base + index, and the
    // termination record that matches the data type.
    static std::string file(const Bytes& image, char type = '1', uint32_t base = 0, size_t perRecord = 16,
                            const std::string& eol = "\n") {
        std::string text = header("test") + eol;
        for (size_t at = 0; at < image.size(); at += perRecord) {
            size_t n = std::min(perRecord, image.size() - at);
            Bytes chunk(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + n));
            text += line(type, base + static_cast<uint32_t>(at), chunk) + eol;
        }
        text += line(terminatorOf(type), 0, {}) + eol;
        return text;
    }

    static int addressBytesOf(char type) {
        switch (type) {
            case '2':
            case '8':
                return 3;
            case '3':
            case '7':
                return 4;
            default:
                return 2;
        }
    }
    static char terminatorOf(char dataType) { return dataType == '3' ? '7' : dataType == '2' ? '8' : '9'; }
};

}  // namespace vantor::testing
