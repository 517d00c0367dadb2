/*
 * Runs `vantor info`: the firmware file is verified first when one is given, and info also runs
 * without a file.
 */
#include "cli/commands/Commands.h"

#include <iostream>

#include "cli/commands/ControlSession.h"

namespace vantor::cli {

int RunInfo(const RunOptions& options) {
    ControlSession session(options);
    if (!session.startRecording("info")) return session.finish("info", false);
    if (!session.selectModel()) return session.finish("info", false);
    if (!options.file.empty() && !session.verify()) return session.finish("info", false);
    bool ok = session.info();
    // The hint appears only when nothing chooses the boot loader: no FILE, no --boot-file and no
    // --user-mode.
    if (!ok && options.file.empty() && options.bootFile.empty() && !options.userMode)
        std::cerr << "Hint: outside user mode the boot loader is chosen by the firmware file's identity; give the "
                     "FILE, a --boot-file, or --user-mode.\n";
    return session.finish("info", ok);
}

}  // namespace vantor::cli
