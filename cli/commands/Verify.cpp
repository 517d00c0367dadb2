/*
 * Runs verify through `ControlSession`: select the model, verify, and report either outcome.
 */
#include "cli/commands/Commands.h"

#include "cli/commands/ControlSession.h"

namespace vantor::cli {

int RunVerify(const RunOptions& options) {
    ControlSession session(options);
    if (!session.selectModel()) return session.finish("verify", false);
    return session.finish("verify", session.verify());
}

}  // namespace vantor::cli
