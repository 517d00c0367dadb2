/*
 * Checks a station's options, its ports and its file before any port is touched, and writes the
 * opening notes of a watching station. The file is verified once, by a session that names no port.
 * A refusal becomes one "refused" record for each port, kept and reported like the records of
 * flashed ports.
 */
#include "cli/station/StationLoop.h"

#include <iostream>

#include "cli/commands/ControlSession.h"

namespace vantor::cli {

namespace {

bool verifyStationFile(const RunOptions& options, const std::vector<std::string>& ports) {
    RunOptions verify = options;
    // With the port cleared, the session checks the model and the file alone.
    verify.port.clear();
    ControlSession session(verify);
    if (session.selectModel() && session.verify()) return true;
    session.finish("flash", false);
    std::vector<FlashRecord> refused;
    for (const auto& device : ports) {
        refused.push_back(FlashRecording::lostPort(options, device, "The file was refused before any port was flashed.", 0));
        // Each record is built by lostPort with 0 seconds, and its result is then changed from
        // "failed" to "refused".
        refused.back().result = "refused";
    }
    FlashRecording::keep(options, refused);
    FlashRecording::report(options, refused);
    return false;
}

}  // namespace

std::optional<int> StationStopsBeforeAnyPort(const RunOptions& options, const ExpandPorts& expand,
                                             std::vector<std::string>& ports) {
    std::string usage = StationUsageError(options);
    if (!usage.empty()) {
        std::cerr << "vantor: " << usage << "\n";
        return 2;
    }
    // A watching station expands nothing: ports stays empty, so a refused file then leaves no
    // records.
    if (options.watch.empty() && !expand(options, ports)) return 2;
    if (!verifyStationFile(options, ports)) return 1;
    return std::nullopt;
}

void NoteWatching(StationTable& table, const RunOptions& options, const std::vector<std::string>& present) {
    std::string waiting = "Waiting for scanners on " + options.watch;
    // For example, a count of 3 gives "Waiting for scanners on X (3 to flash); press Ctrl-C to
    // stop."
    if (options.count > 0) {
        waiting += " (";
        waiting += std::to_string(options.count);
        waiting += " to flash)";
    }
    waiting += "; press Ctrl-C to stop.";
    table.note(waiting);
    for (const auto& device : present)
        table.note("Already present, not flashed: " + device + " (plug it in again to flash it)");
}

}  // namespace vantor::cli
