#pragma once
#include <memory>
#include <string>

#include "cli/commands/Commands.h"
#include "sim/SessionReplayModel.h"

namespace vantor::cli {

// What both platforms' replayers share: the session loaded as the scanner, and the verdict at the end.

// The session of --replay as a scanner; null (with the reason on stderr) when it cannot be read.
std::unique_ptr<sim::SessionReplayModel> LoadReplay(const SimulateOptions& options);

// How long the host's bytes after a divergence are gathered for the report.
constexpr double kReplayGatherSeconds = 0.3;

// Prints the replay's outcome and returns the command's exit code: 0 when the session was played to
// its end, 1 when the line failed (`failure`), the host's bytes left the session, or it stopped early.
int ReplayVerdict(const sim::SessionReplayModel& model, const std::string& failure);

}  // namespace vantor::cli
