/*
 * Parses numeric extra options and picks the device model class for a scanner type number.
 * MakeDeviceModel tests the number against each family in turn, so the first test that matches
 * decides the class.
 */
#include "sim/ModelRegistry.h"

#include <stdexcept>

#include "sim/BluetoothCradleModel.h"
#include "sim/EgretModel.h"
#include "sim/Family3917Model.h"
#include "sim/Family481XModel.h"
#include "sim/KestrelModel.h"
#include "control/ScannerType.h"
#include "sim/NecV850ESModel.h"
#include "sim/PipitModel.h"

namespace vantor::sim {

double optionNumber(const std::string& key, const std::string& text) {
    try {
        size_t used = 0;
        // stod skips leading blanks and stops at the first character it cannot use; `used` counts
        // the characters it consumed.
        double v = std::stod(text, &used);
        // A value is accepted only when it used all of the text and is not negative: "12ms" stops
        // after two characters and "-1" is below zero, so both fail.
        if (used == text.size() && v >= 0) return v;
    } catch (const std::exception&) {
    }
    // stod's own exceptions are swallowed above, so every bad value ends in this one message
    // naming the option.
    throw std::invalid_argument("option " + key + ": '" + text + "' is not a number");
}

std::unique_ptr<DeviceModel> MakeDeviceModel(int32_t scannerModel, const DeviceOptions& options) {
    // Each family's model registers here as it is built.
    if (scannerModel == 12 || scannerModel == 15 || scannerModel == 38 || scannerModel == 39)
        return std::make_unique<EgretModel>(options);
    // Tested before IsNecModel, so number 1 always builds a Kestrel.
    if (scannerModel == 1) return std::make_unique<KestrelModel>(options);
    if (IsNecModel(scannerModel)) return std::make_unique<NecV850ESModel>(scannerModel, options);
    if (scannerModel == 8) return std::make_unique<BluetoothCradleModel>(options);
    if (scannerModel == 2 || scannerModel == 10 || scannerModel == 11) return std::make_unique<PipitModel>(options);
    if (scannerModel == 5 || scannerModel == 7) return std::make_unique<Family3917Model>(options);
    if (scannerModel == 9 || scannerModel == 13 || scannerModel == 16 || scannerModel == 20 || scannerModel == 22 ||
        scannerModel == 59)
        return std::make_unique<Family481XModel>(options);
    (void)scannerModel;
    (void)options;
    // Any number that no family claims gives nullptr.
    return nullptr;
}

}  // namespace vantor::sim
