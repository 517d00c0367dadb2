/*
 * Maps each scanner model name to its numeric value and the protocol class that model uses, with
 * lookups in both directions over one static table. Because two names share 29, the table cannot
 * serve as a one-to-one map from value to name.
 */
#include "control/ScannerType.h"

#include <algorithm>
#include <cctype>

namespace vantor {

const std::vector<ScannerTypeInfo>& ScannerTypes() {
    static const std::vector<ScannerTypeInfo> table = {
        {"Unknown", 0, ""},
        {"Kestrel", 1, "clsKestrel"},
        {"Dunlin", 2, "clsPipit"},
        {"KestrelPDF", 5, "cls3917"},
        {"Rook", 7, "cls3917"},
        {"KestrelBluetooth", 8, "clsBluetooth"},
        {"Plover", 9, "cls481X"},
        {"Gannet", 10, "clsPipit"},
        {"Pipit", 11, "clsPipit"},
        {"Egret", 12, "clsEgret"},
        {"Interface4812", 13, "cls481X"},
        {"EgretBT", 15, "clsEgret"},
        {"Shrike", 16, "cls481X"},
        {"Kestrel4410H", 20, "cls481X"},
        {"Avocet2Coprocessor", 21, ""},
        {"ZODURA_D_IDEVU_REVD", 22, "cls481X"},
        {"Avocet2", 29, "clsNEC_V850ES"},
        {"EgretBT_2", 29, "clsNEC_V850ES"},
        {"Curlew", 38, "clsEgret"},
        {"Tern", 39, "clsEgret"},
        {"Kestrel_N", 40, "clsNEC_V850ES"},
        {"ROOK_5300", 42, "clsNEC_V850ES"},
        {"Kestrel_4480", 46, "clsNEC_V850ES"},
        {"Petrel_RevN", 47, "clsNEC_V850ES"},
        {"ZODURA_D_IDEVU_REVG", 59, "cls481X"},
        {"Petrel_RevU", 17220, "clsNEC_V850ES"},
        {"AVOCET_CP", 17228, "clsNEC_V850ES"},
        {"Kestrel_V", 17230, "clsNEC_V850ES"},
        {"Petrel_RevK", 17474, "clsNEC_V850ES"},
    };
    return table;
}

namespace {
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
}  // namespace

// Names are matched case-insensitively before digits are considered, so "kestrel" gives 1.
// Otherwise a string of one to ten decimal digits is parsed, so "17228" gives 17228; anything else
// gives nothing.
std::optional<int32_t> ParseScannerType(const std::string& text) {
    for (auto& t : ScannerTypes())
        if (lower(t.name) == lower(text)) return t.value;
    if (!text.empty() && text.size() < 11 &&
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return static_cast<int32_t>(std::stol(text));
    return std::nullopt;
}

std::string ScannerTypeName(int32_t value) {
    for (auto& t : ScannerTypes())
        if (t.value == value) return t.name;
    return std::to_string(value);
}

// These are exactly the values whose table rows name clsNEC_V850ES.
bool IsNecModel(int32_t v) {
    switch (v) {
        case 29: case 40: case 42: case 46: case 47: case 17220: case 17228: case 17230: case 17474:
            return true;
        default:
            return false;
    }
}

}  // namespace vantor
