#include <iostream>

#include "cli/StationRunner.h"

namespace vantor::cli {

// A station starts a vantor process per port and watches the device folder for new ports; both are
// built on Linux's processes, pipes and inotify, which this Windows build does not carry.
bool StationAvailable() { return false; }

int RunStation(const RunOptions&) {
    std::cerr << "vantor: flashing many ports at once (several -p, --ports, --watch) runs on Linux only.\n"
                 "  On Windows, flash one port per vantor command; several commands may run at once,\n"
                 "  one for each COM port.\n";
    return 2;
}

}  // namespace vantor::cli
