#pragma once
#include <string>
#include <vector>

#include "cli/commands/RunOptions.h"

namespace vantor::cli {

// What a station makes of its command line, apart from the processes it starts: whether the
// command is a station at all, its usage errors, each port's own trace file and the arguments of
// the vantor process that flashes one port.

// More than one -p, or --ports, or --watch.
bool IsStation(const RunOptions& options);
// "" when the options make a station that can run; else what is wrong, for a usage error.
std::string StationUsageError(const RunOptions& options);
// The entries of a --ports value: separated by commas or white space (each may be a glob).
std::vector<std::string> SplitPortList(const std::string& list);
// Whether a port entry holds glob characters.
bool IsGlob(const std::string& entry);
// A port's name for tables and file names: its last path component, with anything but letters,
// digits, '.', '-' and '_' made '_'.
std::string PortName(const std::string& device);
// The port's trace file: "{port}" in the pattern becomes its name; a pattern without it gets
// "-NAME" before its extension.
std::string TraceFileFor(const std::string& pattern, const std::string& device);
// The arguments (after the program name) of the vantor process that flashes one port: the same
// options, --json, the port's own trace file. The device and the file are passed so that no
// name can be taken for an option.
std::vector<std::string> ChildArguments(const RunOptions& options, const std::string& device);

}  // namespace vantor::cli
