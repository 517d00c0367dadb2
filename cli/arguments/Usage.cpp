/*
 * Builds the help text shown for the bare command and for `--help`, and the one-line summary of a
 * single command. Both read the same table, so a command added to `kCommands` shows up in the
 * overview and in `CommandSummary` at once. The table's order is the order the overview prints,
 * and the examples follow it.
 */
#include "cli/arguments/Usage.h"

#include <string_view>

#include "VantorVersion.h"

namespace vantor::cli {

namespace {

// `name` is the word `CommandSummary` matches exactly and case-sensitively. `synopsis` is the left
// column and `summary` the right.
struct CommandSynopsis {
    std::string_view name;
    std::string_view synopsis;
    std::string_view summary;
};

// In the order a new user meets them; each line stays within 80 columns.
constexpr CommandSynopsis kCommands[] = {
    {"demo", "demo", "a flash into a built-in simulated scanner"},
    {"models", "models [--json]", "every model name, value and protocol family"},
    {"ports", "ports", "the serial ports of this machine"},
    {"verify", "verify -m MODEL FILE", "load and check a firmware file for a model"},
    {"flash", "flash -p PORT -m MODEL FILE", "verify, then flash with one call"},
    {"info", "info -p PORT -m MODEL [FILE]", "identity, base number and link test"},
    {"simulate", "simulate -m MODEL [--link PATH]", "a simulated scanner on a pseudo-terminal"},
    {"silabs", "silabs -p PORT FILE", "flash a SiLabs coprocessor from a hex file"},
    {"pack", "pack MANIFEST -o PACKAGE", "build a package (Egret, or --format quv)"},
    {"history", "history [--since DATE] [--json]", "the record of every flash"},
    {"explain", "explain [NUMBER]", "what an error number means and what to do"},
};

// Printed after the command table, each indented by two spaces.
constexpr std::string_view kExamples[] = {
    "vantor demo",
    "vantor flash -p /dev/ttyUSB0 -m Kestrel firmware.mot",
    "vantor flash --ports '/dev/ttyUSB*' -m Kestrel --yes firmware.mot",
};

}  // namespace

std::string UsageText() {
    // `kVersion` comes right after the program name, so the version is the first thing on the
    // first line.
    std::string text = std::string("vantor ") + kVersion + ": firmware updates for barcode scanners over a serial line\n\n";
    text += "Usage: vantor COMMAND [options]\n\nCommands:\n";
    for (const auto& c : kCommands) {
        std::string synopsis(c.synopsis);
        // Pads the synopsis to a 33-column field, so every summary starts at column 36, after the
        // two-space indent. For example, "demo" gets 29 spaces. The longest synopsis here is 31
        // characters; a longer one would be cut at 33 and run straight into its summary.
        synopsis.resize(33, ' ');
        text += "  " + synopsis + std::string(c.summary) + "\n";
    }
    text += "\nExamples:\n";
    for (auto e : kExamples) text += "  " + std::string(e) + "\n";
    text +=
        "\nMODEL is a model name in any case or its number, as 'vantor models' lists them.\n"
        "PORT is a device path (/dev/ttyUSB0) or a number, as 'vantor ports' lists them.\n"
        "'vantor COMMAND --help' lists a command's options.\n";
    return text;
}

// Walks the same table linearly. A name the table does not list, including a differently cased
// one, returns "".
std::string CommandSummary(const std::string& command) {
    for (const auto& c : kCommands)
        if (c.name == command) return std::string(c.summary);
    return "";
}

}  // namespace vantor::cli
