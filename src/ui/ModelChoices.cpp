/*
 * Builds the model list and the browse filters from the ScannerType table and a map from protocol
 * class to family name and file formats. All goes through ScannerTypes once, keeps the types whose
 * protocol class the map knows, labels them and appends the SiLabs entry. Find and Parse look
 * values up in that list. Filters chooses file formats through the same map and always ends with
 * "All files".
 */
#include "ui/ModelChoices.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "control/ScannerType.h"

namespace vantor::ui {

namespace {

const FileFilter kSRecord{"Motorola S-record", {"*.mot", "*.s19", "*.s28", "*.s37", "*.srec"}};
const FileFilter kIntelHex{"Intel HEX", {"*.hex", "*.obj"}};
const FileFilter kEgretPackage{"Egret package", {"*.pkg", "*.egp", "*.gz"}};
const FileFilter kQuvPackage{"Packaged flash file", {"*.quv"}};
const FileFilter kBinary{"Binary image", {"*.bin"}};
const FileFilter kCoprocessorHex{"Coprocessor firmware (hexadecimal text)", {"*.hex", "*.txt"}};
const FileFilter kAllFiles{"All files", {"*.*"}};

struct Family {
    const char* name;
    std::vector<FileFilter> filters;
};

// Protocol class -> the family's name and the file formats its protocol reads.
const std::map<std::string, Family>& families() {
    // A protocol class missing here leaves its models off the list, and Filters gives them "All
    // files" alone.
    static const std::map<std::string, Family> f = {
        {"clsKestrel", {"Kestrel", {kSRecord}}},
        {"cls3917", {"3917", {kSRecord}}},
        {"cls481X", {"481X", {kSRecord}}},
        {"clsPipit", {"Pipit", {kIntelHex}}},
        {"clsEgret", {"Egret", {kEgretPackage}}},
        {"clsBluetooth", {"Bluetooth cradle", {kQuvPackage, kSRecord}}},
        {"clsNEC_V850ES", {"NEC V850ES", {kSRecord, kBinary}}},
    };
    return f;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

const std::vector<ModelChoice>& ModelChoices::All() {
    // The lambda runs once, on the first call, and its result is kept for every later call.
    static const std::vector<ModelChoice> all = [] {
        std::vector<ModelChoice> v;
        for (const ScannerTypeInfo& t : ScannerTypes()) {
            auto f = families().find(t.protocolClass);
            if (f == families().end()) continue;
            std::string family = f->second.name;
            // A type named X with value 40 in the NEC V850ES family is labelled "X (40) - NEC
            // V850ES".
            v.push_back({t.value, t.name, family,
                         std::string(t.name) + " (" + std::to_string(t.value) + ") - " + family});
        }
        v.push_back({kSiLabsChoice, "SiLabs", "SiLabs coprocessor", "SiLabs coprocessor"});
        return v;
    }();
    return all;
}

// The search is linear and returns the first match, so of two names that share a value, the one
// earlier in ScannerTypes wins.
const ModelChoice* ModelChoices::Find(int32_t value) {
    for (const ModelChoice& c : All())
        if (c.value == value) return &c;
    return nullptr;
}

std::optional<int32_t> ModelChoices::Parse(const std::string& text) {
    // "SiLabs" in any case is matched first, since it is not a ScannerType name.
    if (lower(text) == "silabs") return kSiLabsChoice;
    auto value = ParseScannerType(text);
    // A value ParseScannerType accepts is still refused when no family maps its class, so only
    // listed models pass.
    if (!value || !Find(*value)) return std::nullopt;
    return value;
}

std::vector<FileFilter> ModelChoices::Filters(int32_t value) {
    std::vector<FileFilter> out;
    if (value == kSiLabsChoice) {
        out.push_back(kCoprocessorHex);
    } else {
        // Stops at the first type with this value; if its class is not in the map, out stays
        // empty.
        for (const ScannerTypeInfo& t : ScannerTypes()) {
            if (t.value != value) continue;
            auto f = families().find(t.protocolClass);
            if (f != families().end()) out = f->second.filters;
            break;
        }
    }
    out.push_back(kAllFiles);
    return out;
}

std::string ModelChoices::FilterLabel(const FileFilter& f) {
    std::string joined;
    // Patterns are joined by ';' with none before the first: Intel HEX gives "Intel HEX
    // (*.hex;*.obj)".
    for (const std::string& p : f.patterns) joined += (joined.empty() ? "" : ";") + p;
    return f.description + " (" + joined + ")";
}

}  // namespace vantor::ui
