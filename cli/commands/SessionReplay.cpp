/*
 * Loads a recorded session as the simulated scanner for --replay and turns the replay's end state
 * into an exit code. ReplayVerdict checks a line failure, then a divergence, then an unfinished
 * session, so the first of these that applies is the reason given.
 */
#include "cli/commands/SessionReplay.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "platform/Error.h"
#include "platform/Utf8Path.h"

namespace vantor::cli {

std::unique_ptr<sim::SessionReplayModel> LoadReplay(const SimulateOptions& options) {
    try {
        // The model gets the parsed script, the session file's bare name, and the replay speed.
        return std::make_unique<sim::SessionReplayModel>(SessionScript::load(options.replay),
                                                         Utf8FromPath(PathFromUtf8(options.replay).filename()),
                                                         options.replaySpeed);
    } catch (const Error& e) {
        std::cerr << "vantor: cannot replay " << options.replay << ": " << e.description << "\n";
        return nullptr;
    }
}

int ReplayVerdict(const sim::SessionReplayModel& model, const std::string& failure) {
    if (!failure.empty()) {
        std::cerr << "vantor: replay stopped: " << failure << "\n";
        return 1;
    }
    // A divergence is reported with the model's own report text, taking priority over a session
    // that stopped early.
    if (model.diverged()) {
        std::cerr << "vantor: replay diverged: " << model.report() << "\n";
        return 1;
    }
    if (!model.finished()) {
        std::cerr << "vantor: replay stopped before the end of the session (" << model.hostBytesChecked()
                  << " bytes from the host matched)\n";
        return 1;
    }
    // Success requires no failure, no divergence and a session played to its end.
    std::printf("Session replayed to its end: %ld bytes from the host matched.\n", model.hostBytesChecked());
    return 0;
}

}  // namespace vantor::cli
