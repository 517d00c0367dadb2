/*
 * Prints the scanner types `vantor models` knows, one per ScannerTypes() entry, either as an
 * aligned table or as JSON "model" objects followed by one "result" object. The family column maps
 * protocol class names to readable names, and the JSON keeps the class name as well.
 */
#include "cli/commands/Commands.h"

#include <cstdio>
#include <iostream>
#include <map>

#include "VantorVersion.h"
#include "cli/output/JsonWriter.h"
#include "control/ScannerType.h"

namespace vantor::cli {

namespace {

// The protocol families by the names people know them by; the class names are for --json readers.
std::string FamilyName(const std::string& protocolClass) {
    static const std::map<std::string, std::string> kNames = {
        {"clsKestrel", "Kestrel"},     {"clsPipit", "Pipit"},           {"cls3917", "3917"},  {"cls481X", "481X"},
        {"clsNEC_V850ES", "NEC V850ES"}, {"clsBluetooth", "Bluetooth cradle"}, {"clsEgret", "Egret"}};
    auto it = kNames.find(protocolClass);
    // A class missing from the map is shown as its own name; an empty class stays empty, which the
    // table prints as "(no flash support)".
    return it == kNames.end() ? protocolClass : it->second;
}

}  // namespace

int RunModels(bool json) {
    JsonWriter writer(stdout);
    if (!json) std::printf("%-22s %6s  %s\n", "MODEL", "VALUE", "PROTOCOL FAMILY");
    for (const auto& t : ScannerTypes()) {
        std::string family = FamilyName(t.protocolClass);
        if (json)
            writer.emit("model", {{"name", std::string(t.name)}, {"value", static_cast<long long>(t.value)},
                                  {"family", family}, {"class", std::string(t.protocolClass)}});
        else
            std::printf("%-22s %6d  %s\n", t.name, t.value, family.empty() ? "(no flash support)" : family.c_str());
    }
    // The closing "result" object ends the JSON stream; the command always exits 0.
    if (json) writer.emit("result", {{"command", std::string("models")}, {"ok", true}, {"exit", 0LL}, {"version", std::string(kVersion)}});
    return 0;
}

}  // namespace vantor::cli
