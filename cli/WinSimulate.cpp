#include <iostream>

#include "cli/Commands.h"

namespace vantor::cli {

// The simulated scanner waits behind a pseudo-terminal, which Windows does not have.
int RunSimulate(const SimulateOptions&) {
    std::cerr << "vantor: 'vantor simulate' needs pseudo-terminals, which Windows does not have.\n"
                 "  'vantor demo' flashes a simulated scanner on this machine; to try a real port against a\n"
                 "  simulated scanner, run 'vantor simulate' on Linux and connect the two machines' serial ports.\n";
    return 1;
}

}  // namespace vantor::cli
