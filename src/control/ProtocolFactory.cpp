/*
 * Builds the scanner's protocol object, either by model through the protocol class name its
 * scanner type lists, or by a one-letter protocol code; both paths go through one name-to-class
 * match.
 */
#include "control/ProtocolFactory.h"

#include <string>

#include "control/ScannerType.h"
#include "scanners/clsBluetooth.h"
#include "scanners/cls3917.h"
#include "scanners/cls481X.h"
#include "scanners/clsEgret.h"
#include "scanners/clsNEC_V850ES.h"
#include "scanners/clsPipit.h"
#include "scanners/clsKestrel.h"
#include "scanners/clsScanner.h"

namespace vantor {

namespace {
// Only an exact class name matches; an unknown or empty name gives nullptr, not an error, so
// callers must test the result.
std::shared_ptr<clsScanner> makeByClass(const std::string& cls) {
    // Each family registers here as it is built.
    if (cls == "clsEgret") return std::make_shared<clsEgret>();
    if (cls == "clsNEC_V850ES") return std::make_shared<clsNEC_V850ES>();
    if (cls == "clsBluetooth") return std::make_shared<clsBluetooth>();
    if (cls == "clsPipit") return std::make_shared<clsPipit>();
    if (cls == "cls3917") return std::make_shared<cls3917>();
    if (cls == "cls481X") return std::make_shared<cls481X>();
    if (cls == "clsKestrel") return std::make_shared<clsKestrel>();
    (void)cls;
    return nullptr;
}
}  // namespace

std::shared_ptr<clsScanner> MakeProtocolForModel(int32_t model) {
    // The first type whose value equals the model decides; a model absent from the table gives
    // nullptr.
    for (auto& t : ScannerTypes())
        if (t.value == model) return makeByClass(t.protocolClass);
    return nullptr;
}

std::shared_ptr<clsScanner> MakeProtocolForCode(const std::string& code) {
    // Only "E" gives cls481X; any other code, "A" included, gives clsKestrel.
    return makeByClass(code == "E" ? "cls481X" : "clsKestrel");
}

}  // namespace vantor
