#include "sim/ModelRegistry.h"

namespace vantor::sim {

std::unique_ptr<DeviceModel> MakeDeviceModel(int32_t scannerModel, const DeviceOptions& options) {
    // Each family's model registers here as it is built.
    (void)scannerModel;
    (void)options;
    return nullptr;
}

}  // namespace vantor::sim
