/*
 * Reuses the 3917 model with upload mode switched off whatever the options say.
 */
#include "sim/Family481XModel.h"

namespace vantor::sim {

Family481XModel::Family481XModel(const DeviceOptions& options) : Family3917Model(options) { setUploadMode(false); }

}  // namespace vantor::sim
