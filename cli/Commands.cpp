/*
 * Implements the plain subcommands: scanner models and serial ports printed as fixed-width tables,
 * and verify, flash and info, each run through one ControlSession. Each session command first
 * selects a model. A failed step goes straight to session.finish with false, so later steps never
 * run, and finish turns the outcome into the exit status.
 */
#include "cli/Commands.h"

#include <cstdio>
#include <iostream>

#include "cli/ControlSession.h"
#include "cli/PortList.h"
#include "control/ScannerType.h"

namespace vantor::cli {

int RunModels() {
    std::printf("%-22s %6s  %s\n", "MODEL", "VALUE", "PROTOCOL");
    for (const auto& t : ScannerTypes())
        std::printf("%-22s %6d  %s\n", t.name, t.value, *t.protocolClass ? t.protocolClass : "(no flash support)");
    return 0;
}

int RunPorts() {
    auto ports = ListSerialPorts();
    if (ports.empty()) {
        std::printf("No serial ports found. A device path (for example /dev/ttyUSB0) can always be given with -p.\n");
        return 0;
    }
    std::printf("%-20s %-6s %s\n", "DEVICE", "PORT", "DESCRIPTION");
    for (const auto& p : ports)
        std::printf("%-20s %-6s %s\n", p.device.c_str(), p.number ? std::to_string(p.number).c_str() : "-",
                    p.description.c_str());
    return 0;
}

int RunVerify(const RunOptions& options) {
    ControlSession session(options);
    if (!session.selectModel()) return session.finish("verify", false);
    return session.finish("verify", session.verify());
}

int RunFlash(const RunOptions& options) {
    ControlSession session(options);
    if (!session.selectModel()) return session.finish("flash", false);
    if (!session.verify()) return session.finish("flash", false);
    // Flashing is reached only after the file has verified on this session.
    return session.finish("flash", session.flash());
}

int RunInfo(const RunOptions& options) {
    ControlSession session(options);
    if (!session.selectModel()) return session.finish("info", false);
    // The file is verified only when one was given; info may still run without a file.
    if (!options.file.empty() && !session.verify()) return session.finish("info", false);
    bool ok = session.info();
    if (!ok && options.file.empty() && options.bootFile.empty() && !options.userMode)
        std::cerr << "Hint: outside user mode the boot loader is chosen by the firmware file's identity; give the "
                     "FILE, a --boot-file, or --user-mode.\n";
    return session.finish("info", ok);
}

}  // namespace vantor::cli
