#pragma once
#include <vector>

namespace vantor::cli {

class JsonWriter;
class StationPort;
class StationTable;

// The end of a station run on either platform: the summary below the table (or the JSON summary and
// result), and the exit status: 0 only when every flash succeeded (and, unless watching, at least one ran).
int finishStation(StationTable& table, JsonWriter* json, const std::vector<const StationPort*>& flashes, bool watching);

}  // namespace vantor::cli
