#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace vantor {

// The variables that the controls, the protocol classes and the file classes share. There is one set
// per thread, so that two threads flashing two scanners never see each other's model, options or
// cancel request, while two controls on one thread share them as they always did. Nothing else in
// the library is global and mutable, apart from the installed host and clock (also one per thread).
struct ModuleState {
    int32_t gScannerModel = 0;
    // Every control's initialisation stores 9600 here.
    int32_t gBootFlashBaudRate = 0;
    // Set from any thread (a window's thread cancelling a worker's flash); read by the flash.
    std::atomic<bool> gCancelFlash{false};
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

    ModuleState() = default;
    ModuleState(const ModuleState&) = delete;
    ModuleState& operator=(const ModuleState&) = delete;

    void reset();

    // The thread whose operation is using this set now (no thread when none is); see ModuleScope.
    std::atomic<std::thread::id> user{};
    int userDepth = 0;
};

// The set of the calling thread: the one a ModuleScope put in place, else the thread's own.
ModuleState& module();
std::shared_ptr<ModuleState> currentModule();

// Puts a set in place on this thread for one operation, so that a control made on one thread can be
// handed to another and still see its own set (the C interface's handles do this). A set serves one
// thread at a time: taking one that an operation on another thread is using raises error 5 saying
// so, instead of letting two flashes change each other's variables.
class ModuleScope {
public:
    explicit ModuleScope(std::shared_ptr<ModuleState> state);
    ~ModuleScope();
    ModuleScope(const ModuleScope&) = delete;
    ModuleScope& operator=(const ModuleScope&) = delete;

private:
    std::shared_ptr<ModuleState> state_;
    std::shared_ptr<ModuleState> previous_;
};

}  // namespace vantor
