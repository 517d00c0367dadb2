#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace vantor {

class clsScanner;

// A new protocol object for the model, or nullptr where the model makes none (21 and every value
// outside the enumeration; also 0, which the control refuses before asking).
std::shared_ptr<clsScanner> MakeProtocolForModel(int32_t model);

// The object that the boot-image choice switches to: "E" makes cls481X, any other code clsKestrel.
std::shared_ptr<clsScanner> MakeProtocolForCode(const std::string& code);

}  // namespace vantor
