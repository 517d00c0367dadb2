#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "files/PackageBuilder.h"
#include "platform/Bytes.h"
#include "support/SRecordWriter.h"

namespace vantor::testing {

// Images and S-record texts for packaged flash files (KestrelBluetooth), built in the test.
struct QuvImages {
    // A recognisable image: no two neighbouring packets are alike, so a lost or doubled packet shows.
    static Bytes pattern(size_t size, uint8_t seed) {
        Bytes b(size);
        for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 7 + i / 128 * 13 + seed) & 0xFF);
        return b;
    }

    // A scanner image (entries 0, 6): its Id is the image bytes 4094 and 4095.
    static Bytes scanner(uint16_t id, size_t size = 4200, uint8_t seed = 1) {
        Bytes b = pattern(size, seed);
        b.at(4094) = static_cast<uint8_t>(id >> 8);
        b.at(4095) = static_cast<uint8_t>(id & 0xFF);
        return b;
    }

    // An image whose identity bytes start at 1280 (entries 2 to 5 and 9 to 16).
    static Bytes withIdentity(const Bytes& identity, size_t size = 1400, uint8_t seed = 2) {
        Bytes b = pattern(size, seed);
        for (size_t i = 0; i < identity.size(); ++i) b.at(1280 + i) = identity[i];
        return b;
    }

    // A versioned scanner image (entry 7): boot-loader version at 1032, the identity as two bytes at
    // 1038 (read back as their hexadecimal text), main-code version at 8192.
    static Bytes versioned(const std::string& bootVersion, uint16_t id, const std::string& mainVersion,
                           size_t size = 8600, uint8_t seed = 3) {
        Bytes b = pattern(size, seed);
        for (size_t i = 0; i < 5; ++i) b.at(1032 + i) = static_cast<uint8_t>(bootVersion.at(i));
        b.at(1038) = static_cast<uint8_t>(id >> 8);
        b.at(1039) = static_cast<uint8_t>(id & 0xFF);
        for (size_t i = 0; i < 5; ++i) b.at(8192 + i) = static_cast<uint8_t>(mainVersion.at(i));
        return b;
    }

    // S-record text of image at base: an S0 header with the module name, 16 bytes a record.
    static std::string mot(const Bytes& image, uint32_t base = 0, const std::string& name = "Scanner1mot") {
        char type = base + image.size() > 0x10000 ? '2' : '1';
        std::string text = SRecordWriter::header(name) + "\r\n";
        for (size_t at = 0; at < image.size(); at += 16) {
            size_t n = std::min<size_t>(16, image.size() - at);
            Bytes chunk(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + n));
            text += SRecordWriter::line(type, base + static_cast<uint32_t>(at), chunk) + "\r\n";
        }
        return text + SRecordWriter::line(SRecordWriter::terminatorOf(type), 0, {}) + "\r\n";
    }

    // A cradle file: the cradle header moves its addresses down by 0x8000.
    static std::string cradleMot(const Bytes& image) { return mot(image, 0x8000, "Cradle01mot"); }

    static Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

    // A package of S-record texts (and, for entry 1, raw table bytes) by entry number.
    static Bytes package(const std::map<int, Bytes>& entries) {
        PackageBuilder builder;
        for (auto& [n, content] : entries) builder.setEntry(n, content);
        return builder.build();
    }
};

}  // namespace vantor::testing
