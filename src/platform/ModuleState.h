#pragma once
#include <cstdint>
#include <string>

namespace vantor {

// The variables that exist once per process and are shared by both controls, the protocol classes
// and the file classes. Nothing else in the library is global and mutable, apart from the installed
// host and clock.
struct ModuleState {
    int32_t gScannerModel = 0;
    // Every control's initialisation stores 9600 here.
    int32_t gBootFlashBaudRate = 0;
    bool gCancelFlash = false;
    bool gNecModel = false;
    bool gNecFamily = false;
    bool gModelAvocetCP = false;
    bool gModelPetrelRevK = false;
    std::string gFileBootVersion;
    std::string gFileMainVersion;
    bool gForceBootLoaderReplace = false;
    int16_t gBytesPerWrite = 0;
    // Set by a packaged flash file that holds entry 7; nothing ever clears it.
    bool gPackageHasEntry7 = false;

    void reset() { *this = ModuleState{}; }
};

ModuleState& module();

}  // namespace vantor
