/*
 * Lists serial ports for `vantor ports` as a table of device, port number and description; finding
 * no port is not an error and still exits 0.
 */
#include "cli/commands/Commands.h"

#include <cstdio>
#include <string>

#include "ports/PortList.h"

namespace vantor::cli {

int RunPorts() {
    auto ports = ListSerialPorts();
    if (ports.empty()) {
        std::printf("No serial ports found. A device path (for example %s) can always be given with -p.\n",
                    ExamplePortName());
        return 0;
    }
    std::printf("%-20s %-6s %s\n", "DEVICE", "PORT", "DESCRIPTION");
    for (const auto& p : ports)
        std::printf("%-20s %-6s %s\n", p.device.c_str(), p.number ? std::to_string(p.number).c_str() : "-",
                    p.description.c_str());
    return 0;
}

}  // namespace vantor::cli
