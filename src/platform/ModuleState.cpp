/*
 * Gives each thread its ModuleState: the set a ModuleScope put in place, else one created on the
 * thread's first use. ModuleScope claims a set for the calling thread by setting its user from no
 * thread to this one, counts nested scopes, and brings back the earlier set when it ends; the
 * claim is released only when the outermost scope on that thread ends.
 */
#include "platform/ModuleState.h"

#include <utility>

#include "platform/Error.h"

namespace vantor {

namespace {
// The thread's own set, made when the thread first asks, and the one in place now.
thread_local std::shared_ptr<ModuleState> tOwn;
thread_local std::shared_ptr<ModuleState> tCurrent;

const std::shared_ptr<ModuleState>& currentState() {
    if (tCurrent) return tCurrent;
    if (!tOwn) tOwn = std::make_shared<ModuleState>();
    return tOwn;
}
}  // namespace

void ModuleState::reset() {
    gScannerModel = 0;
    gBootFlashBaudRate = 0;
    gCancelFlash = false;
    gNecModel = gNecFamily = gModelAvocetCP = gModelPetrelRevK = false;
    gFileBootVersion.clear();
    gFileMainVersion.clear();
    gForceBootLoaderReplace = false;
    gBytesPerWrite = 0;
    gPackageHasEntry7 = false;
}

ModuleState& module() { return *currentState(); }
std::shared_ptr<ModuleState> currentModule() { return currentState(); }

ModuleScope::ModuleScope(std::shared_ptr<ModuleState> state) : state_(std::move(state)) {
    const auto self = std::this_thread::get_id();
    std::thread::id nobody{};
    // On failure compare_exchange_strong writes the current user into nobody, so a second scope on
    // the same thread passes and nests.
    if (!state_->user.compare_exchange_strong(nobody, self) && nobody != self) {
        raise(kInvalidCall, "Vantor",
              "This control shares its settings with a control that is flashing on another thread. Make "
              "each control on the thread that flashes with it.");
    }
    ++state_->userDepth;
    // Keeping the earlier set lets scopes on different sets nest.
    previous_ = std::exchange(tCurrent, state_);
}

ModuleScope::~ModuleScope() {
    tCurrent = std::move(previous_);
    if (--state_->userDepth == 0) state_->user = std::thread::id{};
}

}  // namespace vantor
