#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

// The public enumeration of scanner models. Two names share the value 29.
enum ScannerType : int32_t {
    Unknown = 0,
    Kestrel = 1,
    Dunlin = 2,
    KestrelPDF = 5,
    Rook = 7,
    KestrelBluetooth = 8,
    Plover = 9,
    Gannet = 10,
    Pipit = 11,
    Egret = 12,
    Interface4812 = 13,
    EgretBT = 15,
    Shrike = 16,
    Kestrel4410H = 20,
    Avocet2Coprocessor = 21,
    ZODURA_D_IDEVU_REVD = 22,
    Avocet2 = 29,
    EgretBT_2 = 29,
    Curlew = 38,
    Tern = 39,
    Kestrel_N = 40,
    ROOK_5300 = 42,
    Kestrel_4480 = 46,
    Petrel_RevN = 47,
    ZODURA_D_IDEVU_REVG = 59,
    Petrel_RevU = 17220,
    AVOCET_CP = 17228,
    Kestrel_V = 17230,
    Petrel_RevK = 17474,
};

struct ScannerTypeInfo {
    const char* name;
    int32_t value;
    // The protocol class that ScannerModel chooses, or "" where it makes nothing.
    const char* protocolClass;
};

// Every name in declaration order.
const std::vector<ScannerTypeInfo>& ScannerTypes();
// A name in any case, or a decimal number.
std::optional<int32_t> ParseScannerType(const std::string& text);
// The first name with this value, or the number in decimal.
std::string ScannerTypeName(int32_t value);
bool IsNecModel(int32_t value);

}  // namespace vantor
