#pragma once
#include "cli/commands/RunOptions.h"

namespace vantor::cli {

// `vantor flash` on many ports at once (-p PORT -p PORT, --ports LIST|GLOB) or on each port as it
// appears (--watch GLOB [--count N]): the file is verified once, then each port is flashed by a
// vantor process of its own, shown in one table, and summed up at the end. Exit status 0 only when
// every port succeeded, 1 otherwise, 2 for a usage error.
int RunStation(const RunOptions& options);
// Whether this build can run a station (it needs Linux); the help text says so where it cannot.
bool StationAvailable();

}  // namespace vantor::cli
