#include "platform/ModuleState.h"

namespace vantor {

ModuleState& module() {
    static ModuleState state;
    return state;
}

}  // namespace vantor
