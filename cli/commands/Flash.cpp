/*
 * Runs `vantor flash`: the session starts its recording and selects the model, and the
 * FlashRecording begins before verification so that a refused file is recorded too. Only a
 * verified file is flashed, and every path returns through session.finish.
 */
#include "cli/commands/Commands.h"

#include "cli/commands/ControlSession.h"
#include "cli/station/FlashRecording.h"

namespace vantor::cli {

int RunFlash(const RunOptions& options) {
    ControlSession session(options);
    if (!session.startRecording("flash")) return session.finish("flash", false);
    if (!session.selectModel()) return session.finish("flash", false);
    FlashRecording record(options, session, options.application);
    record.begin();
    // A failed verify marks the record refused and closes it as failed before the session
    // finishes.
    if (!session.verify()) {
        record.refused();
        record.finish(false);
        return session.finish("flash", false);
    }
    bool ok = session.flash();
    record.finish(ok);
    return session.finish("flash", ok);
}

}  // namespace vantor::cli
