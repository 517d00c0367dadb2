/*
 * Runs the `models`, `ports`, `verify`, `flash` and `info` commands. The last three each build one
 * `ControlSession`, call its steps in a fixed order, and end every path through `finish`, so the
 * exit status and the closing "result" line come from one place. `models` and `ports` print tables
 * directly, and `models` can also emit JSON records.
 */
#include "cli/commands/Commands.h"

#include <cstdio>
#include <iostream>
#include <map>

#include "VantorVersion.h"
#include "cli/commands/ControlSession.h"
#include "cli/station/FlashRecording.h"
#include "cli/output/JsonWriter.h"
#include "ports/PortList.h"
#include "control/ScannerType.h"

namespace vantor::cli {

namespace {

// The protocol families by the names people know them by; the class names are for --json readers.
std::string FamilyName(const std::string& protocolClass) {
    // An unknown class name passes through unchanged, and an empty one stays empty, which the text
    // table prints as "(no flash support)".
    static const std::map<std::string, std::string> kNames = {
        {"clsKestrel", "Kestrel"},     {"clsPipit", "Pipit"},           {"cls3917", "3917"},  {"cls481X", "481X"},
        {"clsNEC_V850ES", "NEC V850ES"}, {"clsBluetooth", "Bluetooth cradle"}, {"clsEgret", "Egret"}};
    auto it = kNames.find(protocolClass);
    return it == kNames.end() ? protocolClass : it->second;
}

}  // namespace

int RunModels(bool json) {
    // Built even in text mode, but written to only when `json` is set.
    JsonWriter writer(stdout);
    // The header uses the same field widths as each row below it, so the columns line up.
    if (!json) std::printf("%-22s %6s  %s\n", "MODEL", "VALUE", "PROTOCOL FAMILY");
    for (const auto& t : ScannerTypes()) {
        std::string family = FamilyName(t.protocolClass);
        if (json)
            writer.emit("model", {{"name", std::string(t.name)}, {"value", static_cast<long long>(t.value)},
                                  {"family", family}, {"class", std::string(t.protocolClass)}});
        else
            std::printf("%-22s %6d  %s\n", t.name, t.value, family.empty() ? "(no flash support)" : family.c_str());
    }
    // The closing "result" record comes after every "model" record, so a reader can treat it as
    // the end of the stream.
    if (json) writer.emit("result", {{"command", std::string("models")}, {"ok", true}, {"exit", 0LL}, {"version", std::string(kVersion)}});
    return 0;
}

int RunPorts() {
    auto ports = ListSerialPorts();
    // Finding no ports is not a failure: the exit status is still 0.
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

// `verify` never opens the serial line, so it neither records a session nor takes `--record`.
int RunVerify(const RunOptions& options) {
    ControlSession session(options);
    if (!session.selectModel()) return session.finish("verify", false);
    return session.finish("verify", session.verify());
}

int RunFlash(const RunOptions& options) {
    ControlSession session(options);
    // The recording starts before the model is chosen, so a failed model choice is still written
    // into the session file as a failed result.
    if (!session.startRecording("flash")) return session.finish("flash", false);
    if (!session.selectModel()) return session.finish("flash", false);
    // The flash record is opened before verification, so a file that fails to verify is still
    // logged, marked as refused, rather than being left out.
    FlashRecording record(options, session, options.application);
    record.begin();
    if (!session.verify()) {
        record.refused();
        record.finish(false);
        return session.finish("flash", false);
    }
    bool ok = session.flash();
    record.finish(ok);
    return session.finish("flash", ok);
}

int RunInfo(const RunOptions& options) {
    ControlSession session(options);
    if (!session.startRecording("info")) return session.finish("info", false);
    if (!session.selectModel()) return session.finish("info", false);
    // A FILE is optional for `info`, but when one is given it must verify first.
    if (!options.file.empty() && !session.verify()) return session.finish("info", false);
    bool ok = session.info();
    // The hint only appears when none of the three ways to pick a boot loader was used.
    if (!ok && options.file.empty() && options.bootFile.empty() && !options.userMode)
        std::cerr << "Hint: outside user mode the boot loader is chosen by the firmware file's identity; give the "
                     "FILE, a --boot-file, or --user-mode.\n";
    return session.finish("info", ok);
}

}  // namespace vantor::cli
