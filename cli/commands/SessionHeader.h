#pragma once
#include <memory>
#include <string>

#include "cli/commands/Commands.h"
#include "cli/commands/RunOptions.h"
#include "comm/SessionRecorder.h"
#include "control/StepDisplay.h"

namespace vantor::cli {

// Opens the session file of --record; null after telling the user why when it cannot be written.
std::shared_ptr<SessionRecorder> OpenSession(const std::string& path);

// The session's header: what was run (the command, the model, the firmware file's name and SHA-256,
// the options that change the dialogue) and by which Vantor. A session holds only that and the
// serial dialogue: no path beyond the file's own name, no user or machine name.
void WriteSessionHeader(SessionRecorder& session, const std::string& command, const RunOptions& options);
void WriteSessionHeader(SessionRecorder& session, const SilabsOptions& options);

// The options of a flash, verify or info command that change what is said on the line, as they
// are written on the command line.
std::string DialogueOptions(const RunOptions& options);

// The step display's row that the flash reached last (the one being worked on), "" before any.
std::string CurrentStep(const StepDisplay& display);

}  // namespace vantor::cli
