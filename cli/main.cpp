/*
 * Entry point of the command line. It converts the arguments to UTF-8 strings and answers a bare
 * call, `--help` and `--version` itself. Every subcommand is declared with CLI11 into option
 * structs, and the parsed one is dispatched. `run` is shared by verify, flash and info;
 * `require_subcommand(1)` means only one of them fills it on any call. Checks that CLI11 cannot
 * express (a port for flash, a model or session for simulate, no password in a history address)
 * follow the parse. A usage error returns 2; otherwise the command's own code is returned.
 */
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "VantorVersion.h"
#include "cli/arguments/ProgramArguments.h"
#include "cli/arguments/Usage.h"
#include "cli/commands/Commands.h"
#include "cli/commands/Explain.h"
#include "cli/commands/RunOptions.h"
#include "cli/station/FlashRecording.h"
#include "cli/station/StationOptions.h"
#include "cli/station/StationRunner.h"
#include "history/ServerAddress.h"

using namespace vantor::cli;

namespace {

// Shared by verify, flash and info. `needFile` adds a required positional FILE; info passes false
// and declares its own optional FILE.
void addDeviceOptions(CLI::App* cmd, RunOptions& o, bool needFile) {
    cmd->add_option("-m,--model", o.model, "scanner model: a ScannerType name (any case) or its number")->required();
    if (needFile) cmd->add_option("FILE", o.file, "firmware file")->required();
    cmd->add_flag("--user-mode", o.userMode, "the scanner runs code that takes the flash commands itself");
    cmd->add_flag("--erase-all", o.eraseAll, "erase the whole flash (user mode)");
    cmd->add_flag("--internal", o.internal, "offer identity mismatches as a question instead of refusing");
    cmd->add_flag("--coprocessor", o.coprocessor, "flash the scanner's coprocessor");
    cmd->add_option("--boot-file", o.bootFile, "binary boot-loader file to use instead of the built-in image");
    cmd->add_flag("--force-boot-replace", o.forceBootReplace, "replace the scanner's boot loader");
    cmd->add_option("--bytes-per-write", o.bytesPerWrite, "bytes per write for file-system scanners")
        ->check(CLI::Range(1, 32767));
    cmd->add_option("--boot-baud", o.bootBaud, "baud rate for waking the boot loader (default 9600)");
    cmd->add_option("--expect-id", o.expectId, "accept only a file with this identity");
    cmd->add_flag("--save", o.save, "save a binary copy of the parsed image next to the file");
    auto yes = cmd->add_flag("--yes", o.yes, "answer Yes to every question");
    // `--yes` together with `--no` is a parse error.
    cmd->add_flag("--no", o.no, "answer No to every question")->excludes(yes);
    cmd->add_flag("--trace", o.trace, "dump every byte sent and received, with direction and time");
    // Naming a trace file asks for the trace: without this it was silently left unwritten.
    cmd->add_option("--trace-file", o.traceFile, "write the trace here instead of stderr (implies --trace)")
        ->each([&o](const std::string&) { o.trace = true; });
    cmd->add_option("--record", o.record, "write the serial dialogue to this session file (umockdev script format)");
    cmd->add_flag("--json", o.json, "one JSON object per line on stdout for every event and the result");
    cmd->add_option("--cancel-after", o.cancelAfter, "send the cancel request after this many seconds");
    // Repeatable: each occurrence adds one key or folder.
    cmd->add_option("--trusted-key", o.trustedKeys,
                    "minisign public key (.pub) or folder of them; FILE.minisig is then checked (repeatable)");
    cmd->add_flag("--require-signature", o.requireSignature,
                  "refuse every file (firmware, table, boot file) not signed by a trusted key");
    cmd->add_flag("--allow-legacy-signatures", o.allowLegacySignatures,
                  "accept legacy minisign signatures (minisign -S -l) besides prehashed ones");
}

// Many scanners from one command: each port in a vantor process of its own, one table.
void addStationOptions(CLI::App* cmd, RunOptions& o) {
    // Where no station can run, the help texts only gain a "(Linux only)" note; the options are
    // still accepted.
    const std::string linuxOnly = StationAvailable() ? "" : " (Linux only)";
    cmd->add_option("--ports", o.portLists, "ports to flash at once: a list (a,b,c) or a glob such as '/dev/ttyUSB*'" + linuxOnly);
    cmd->add_option("--watch", o.watch, "flash each device matching this glob as it appears, until Ctrl-C" + linuxOnly);
    // `PositiveNumber` rejects 0 and negative counts.
    cmd->add_option("--count", o.count, "with --watch: stop after this many flashes")->check(CLI::PositiveNumber);
}

}  // namespace

int main(int argc, char** narrowArgv) {
    // Every name below is UTF-8, whatever code page the system would have handed it over in.
    std::vector<std::string> arguments = ProgramArguments(argc, narrowArgv);
    // The pointers aim into the strings in `arguments`, which must stay alive and unresized while
    // CLI11 reads them. The trailing null matches a C argv.
    std::vector<char*> argumentPointers;
    for (auto& a : arguments) argumentPointers.push_back(a.data());
    argumentPointers.push_back(nullptr);
    // `argc` follows the converted list, not the count the system passed.
    argc = static_cast<int>(arguments.size());
    char** argv = argumentPointers.data();
    // The overview for a first run: without a command it is a usage error, asked for it is not.
    if (argc < 2) {
        // A bare call prints usage to stderr and exits 2; `--help` alone prints it to stdout and
        // exits 0.
        std::fputs(UsageText().c_str(), stderr);
        return 2;
    }
    // Only as the sole argument: `vantor flash --help` goes on to CLI11's own help.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vantor %s\n", vantor::kVersion);
        return 0;
    }

    CLI::App app{"vantor: firmware updates for barcode scanners over a serial line"};
    // Exactly one subcommand; none or two is a parse error.
    app.require_subcommand(1);
    RunOptions run;
    SimulateOptions sim;
    SilabsOptions silabs;
    PackOptions pack;

    bool modelsJson = false;
    app.add_subcommand("models", CommandSummary("models"))
        ->add_flag("--json", modelsJson, "one JSON object per line: name, value, family and protocol class");
    app.add_subcommand("ports", CommandSummary("ports"));
    auto verify = app.add_subcommand("verify", CommandSummary("verify"));
    addDeviceOptions(verify, run, true);
    // Verify accepts a port so that flash command lines can be reused, but verify never opens it.
    verify->add_option("-p,--port", run.port, "port (unused by verify)");
    auto flash = app.add_subcommand("flash", CommandSummary("flash"));
    // Flash collects ports into the list `run.ports`; the single `run.port` is filled from it
    // after the parse.
    flash->add_option("-p,--port", run.ports, "serial device path or port number (repeatable: a station)");
    addDeviceOptions(flash, run, true);
    addStationOptions(flash, run);
    auto historyOption = flash->add_option("--history", run.history,
                                           "keep the flash record here: a file, or postgresql://... (default: "
                                           "VANTOR_HISTORY, else the user's state folder)");
    // `--no-history` together with `--history` is a parse error.
    flash->add_flag("--no-history", run.noHistory, "keep no record of this flash")->excludes(historyOption);
    flash->add_option("--report", run.report, "write this run's records to FILE: .csv, .json or .xml (JUnit)");
    // An empty group hides the option from help while keeping it usable.
    flash->add_option("--application", run.application, "the host the record names")->group("");
    auto info = app.add_subcommand("info", CommandSummary("info"));
    info->add_option("-p,--port", run.port, "serial device path or port number")->required();
    addDeviceOptions(info, run, false);
    // Optional here, unlike verify and flash.
    info->add_option("FILE", run.file, "firmware file whose identity chooses the boot loader (boot-loader mode)");

    auto simulate = app.add_subcommand("simulate", CommandSummary("simulate"));
    auto simModel = simulate->add_option("-m,--model", sim.model, "scanner model to simulate (or 'silabs' for the coprocessor loader)");
    simulate->add_option("--replay", sim.replay, "play this recorded session (umockdev script) instead of a model")
        ->excludes(simModel);
    simulate->add_option("--replay-speed", sim.replaySpeed, "divide the session's pauses by this (default 1: as recorded)")
        ->check(CLI::Range(0.01, 1e6));
    simulate->add_option("--link", sim.link, "make this path a symbolic link to the pseudo-terminal (Windows, with --replay: the COM port to play on)");
    simulate->add_option("--id", sim.id, "identity the scanner reports");
    simulate->add_option("--base", sim.base, "base number the scanner reports");
    simulate->add_option("--answer-on-try", sim.answerOnTry, "user mode: FLASH attempt (1-3) that is answered, 0 never");
    simulate->add_option("--fault", sim.faults, "fault plan, e.g. 'erase-ack1=answer:0x15;drop=500'");
    simulate->add_option("--set", sim.extra, "model option NAME=VALUE (repeatable)");
    simulate->add_option("--dump", sim.dump, "write what was flashed here on exit");
    simulate->add_flag("--once", sim.once, "exit after the scanner's exit command");
    // The flag is named for its effect but sets `noPacing`.
    simulate->add_flag("--virtual-time", sim.noPacing, "do not pace the line at the baud rate");
    simulate->add_option("--adapter-latency", sim.adapterLatencyMs,
                         "hold answers like a USB-serial adapter with this latency timer, in ms")
        ->check(CLI::Range(0.0, 1000.0));
    simulate->add_option("--count", sim.count, "run this many scanners: --link PREFIX makes PREFIX1 ... PREFIXN")
        ->check(CLI::Range(1, 64));

    auto demo = app.add_subcommand("demo", CommandSummary("demo"));

    auto silabsCmd = app.add_subcommand("silabs", CommandSummary("silabs"));
    silabsCmd->add_option("-p,--port", silabs.port, "serial device path or port number")->required();
    silabsCmd->add_option("FILE", silabs.file, "coprocessor firmware (hexadecimal text)")->required();
    silabsCmd->add_option("--byte-delay", silabs.byteDelayMs, "pause after each byte, in milliseconds")
        ->check(CLI::Range(0, 19));
    silabsCmd->add_flag("--save", silabs.save, "save the loaded image as FlashFile.bin in the output folder");
    silabsCmd->add_option("--output-dir", silabs.outputDir, "folder for FlashFile.bin (default: current folder)");
    silabsCmd->add_flag("--json", silabs.json, "one JSON object per line on stdout");
    silabsCmd->add_option("--record", silabs.record, "write the serial dialogue to this session file (umockdev script format)");
    silabsCmd->add_option("--trusted-key", silabs.trustedKeys,
                          "minisign public key (.pub) or folder of them; FILE.minisig is then checked (repeatable)");
    silabsCmd->add_flag("--require-signature", silabs.requireSignature, "refuse a file not signed by a trusted key");
    silabsCmd->add_flag("--allow-legacy-signatures", silabs.allowLegacySignatures,
                        "accept legacy minisign signatures (minisign -S -l) besides prehashed ones");

    auto packCmd = app.add_subcommand("pack", CommandSummary("pack"));
    packCmd->add_option("--format", pack.format, "package kind: egret (compressed) or quv (packaged flash file)")
        ->check(CLI::IsMember({"egret", "quv"}));
    packCmd->add_option("MANIFEST", pack.manifest, "egret: manifest file (see docs/formats.md)");
    packCmd->add_option("--entry", pack.entries, "quv: directory entry N=FILE (0 to 31; repeatable)");
    // MANIFEST is not required because a quv package is built from `--entry` items instead.
    packCmd->add_option("-o,--output", pack.output, "package to write")->required();

    ExplainOptions explain;
    auto explainCmd = app.add_subcommand("explain", CommandSummary("explain"));
    explainCmd->add_option("NUMBER", explain.number, "error number, as a report shows it (8008, -2147221502) or in hexadecimal (0x80040002)");
    explainCmd->add_flag("--markdown", explain.markdown, "the whole table as a Markdown page (docs/errors.md)");

    HistoryOptions hist;
    auto historyCmd = app.add_subcommand("history", CommandSummary("history"));
    historyCmd->add_option("--history", hist.history, "the record to read: a file or postgresql://... (default: "
                                                      "VANTOR_HISTORY, else the user's state folder)");
    historyCmd->add_option("--since", hist.since, "flashes that started at or after this UTC date (YYYY-MM-DD[THH:MM[:SS]])");
    historyCmd->add_option("--port", hist.port, "flashes on this port");
    historyCmd->add_option("--model", hist.model, "flashes of this model (name or number)");
    historyCmd->add_option("--result", hist.result, "ok, or failed for every flash that did not succeed")
        ->check(CLI::IsMember({"ok", "failed"}));
    historyCmd->add_option("--sha256", hist.sha256, "flashes of the file with this SHA-256");
    auto histJson = historyCmd->add_flag("--json", hist.json, "one JSON object per record and line");
    // JSON and CSV output exclude each other.
    historyCmd->add_flag("--csv", hist.csv, "CSV with a header line")->excludes(histJson);
    historyCmd->add_flag("--sync", hist.sync, "deliver the records that wait for the server, then list");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // `app.exit` prints the help text or the error. Help requests yield 0; every other parse
        // error is reported as 2.
        int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }

    // `models` and `ports` have no handle kept, so they are tested by name; the others through
    // their `parsed()` flag.
    if (app.got_subcommand("models")) return RunModels(modelsJson);
    if (app.got_subcommand("ports")) return RunPorts();
    if (verify->parsed()) return RunVerify(run);
    if (flash->parsed()) {
        // None of `-p`, `--ports` or `--watch` was given.
        if (run.ports.empty() && run.portLists.empty() && run.watch.empty()) {
            std::cerr << "vantor: flash needs a port: -p PORT (more than once for several), --ports or --watch\n";
            return 2;
        }
        // An empty string means the recording options are usable with this run.
        std::string recordUsage = FlashRecording::usageError(run);
        if (!recordUsage.empty()) {
            std::cerr << "vantor: " << recordUsage << "\n";
            return 2;
        }
        if (IsStation(run)) return RunStation(run);
        // Otherwise the first `-p` value becomes the one port that `RunFlash` uses.
        run.port = run.ports.front();
        return RunFlash(run);
    }
    if (info->parsed()) return RunInfo(run);
    if (simulate->parsed()) {
        // Neither option is required, and they exclude each other, so exactly one must be present
        // here.
        if (sim.model.empty() && sim.replay.empty()) {
            std::cerr << "vantor: simulate needs a model (-m) or a session to replay (--replay)\n";
            return 2;
        }
        return RunSimulate(sim);
    }
    if (demo->parsed()) return RunDemo();
    if (silabsCmd->parsed()) return RunSilabs(silabs);
    if (packCmd->parsed()) return RunPack(pack);
    if (explainCmd->parsed()) return RunExplain(explain);
    if (historyCmd->parsed()) {
        // An address carrying a password is refused before any history is read.
        if (!hist.history.empty() && vantor::ServerAddress::hasPassword(hist.history)) {
            std::cerr << "vantor: --history: leave the password out of the address (it shows in the process list); "
                         "put it in ~/.pgpass or PGPASSWORD\n";
            return 2;
        }
        return RunHistory(hist);
    }
    // Reached only when no branch above matched.
    return 2;
}
