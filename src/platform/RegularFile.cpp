#include "platform/RegularFile.h"

namespace vantor {

std::string RegularFileRead::problem(const std::string& path, size_t limit) const {
    switch (outcome) {
        case Outcome::Read: return path + " was read";
        case Outcome::Missing: return path + " does not exist";
        case Outcome::NotRegular: return path + " is not a regular file (" + why + ")";
        case Outcome::TooLarge:
            return path + " is larger than " + std::to_string(limit) + " bytes, more than any file of this kind holds";
        case Outcome::Denied: return path + " may not be read by this process (" + why + ")";
        case Outcome::Unreadable: break;
    }
    return path + " cannot be read (" + why + ")";
}

}  // namespace vantor
