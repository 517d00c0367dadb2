/*
 * Gives the local time zone's offset from UTC, in seconds, at moment t.
 */
#include "platform/LocalTime.h"

namespace vantor {

long localUtcOffset(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

}  // namespace vantor
