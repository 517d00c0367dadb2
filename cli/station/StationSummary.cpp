/*
 * Counts the flashes as succeeded or not, asks the table to print its closing summary, and then
 * reports the outcome, either as JSON summary and result records or as one plain result line. A
 * port flashed several times counts once in ports but once per flash in flashes.
 */
#include "cli/station/StationSummary.h"

#include <iostream>
#include <set>
#include <string>

#include "VantorVersion.h"
#include "cli/output/JsonWriter.h"
#include "cli/station/StationPort.h"
#include "cli/station/StationTable.h"

namespace vantor::cli {

int finishStation(StationTable& table, JsonWriter* json, const std::vector<const StationPort*>& flashes, bool watching) {
    int ok = 0, failed = 0;
    std::set<std::string> devices;
    for (const StationPort* p : flashes) {
        (p->result() == StationPort::Result::Succeeded ? ok : failed)++;
        devices.insert(p->device());
    }
    // Without watching, a run that flashed nothing fails; a watch that flashed nothing and saw no
    // failure succeeds.
    const bool success = failed == 0 && (ok > 0 || watching);
    table.summary(flashes, StationTable::headline(flashes));
    if (json) {
        json->emit("summary", {{"ports", static_cast<long long>(devices.size())},
                               {"flashes", static_cast<long long>(flashes.size())},
                               {"succeeded", static_cast<long long>(ok)},
                               {"failed", static_cast<long long>(failed)}});
        json->emit("result", {{"command", std::string("flash")}, {"ok", success},
                              {"exit", static_cast<long long>(success ? 0 : 1)},
                              {"version", std::string(kVersion)}});
    } else {
        std::cout << (success ? "Result: success" : "Result: failed") << std::endl;
    }
    return success ? 0 : 1;
}

}  // namespace vantor::cli
