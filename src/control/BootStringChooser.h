#pragma once
#include <string>

namespace vantor {

class PylonX;

// Picks the boot-loader image that a scanner needs, by the identity of the loaded file and the
// selected model, and switches the control to the protocol class that speaks to that boot loader.
// A boot file named by the host overrides the choice when it can be read.
class BootStringChooser {
public:
    explicit BootStringChooser(PylonX& control) : c_(control) {}

    std::string GetBootString(const std::string& strBootFileName);

private:
    // The image for the current model and file, or "" where none is needed. Raises for the models
    // whose boot mode is refused and for a missing resource.
    std::string builtInChoice();
    bool fileIdIs(const char* a, const char* b = nullptr);
    std::string defaultBootFileAsHex();

    PylonX& c_;
};

}  // namespace vantor
