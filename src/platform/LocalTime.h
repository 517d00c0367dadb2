#pragma once
#include <ctime>

namespace vantor {

// Seconds that local time is ahead of UTC at the moment t (daylight saving included).
long localUtcOffset(std::time_t t);

}  // namespace vantor
