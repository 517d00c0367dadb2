#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "sim/DeviceModel.h"

namespace vantor::sim {

// What a simulated scanner is told at start-up. Families read what they need and ignore the rest;
// `extra` holds family-specific options as name=value (documented by each model).
struct DeviceOptions {
    std::string id;    // identity answered to "I" ("" = the model's default)
    std::string base;  // base number answered to "B"
    int flashAnswerOnTry = 1;  // user mode: which FLASH attempt (1..3) gets XON; 0 = never
    FaultPlan faults;
    std::map<std::string, std::string> extra;
};

// The value of an extra option that must be a number of 0 or more; throws std::invalid_argument
// naming the option otherwise.
double optionNumber(const std::string& key, const std::string& text);

// The device model that simulates a scanner of this ScannerType value, or nullptr where none exists.
std::unique_ptr<DeviceModel> MakeDeviceModel(int32_t scannerModel, const DeviceOptions& options);

}  // namespace vantor::sim
