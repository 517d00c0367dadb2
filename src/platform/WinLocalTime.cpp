#include "platform/LocalTime.h"

namespace vantor {

// Windows' struct tm carries no offset: read the local broken-down time back as if it were UTC.
long localUtcOffset(std::time_t t) {
    std::tm local{};
    if (localtime_s(&local, &t) != 0) return 0;
    std::time_t asUtc = _mkgmtime(&local);
    return asUtc == static_cast<std::time_t>(-1) ? 0 : static_cast<long>(asUtc - t);
}

}  // namespace vantor
