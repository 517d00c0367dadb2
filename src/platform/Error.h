#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vantor {

// The (number, source, description) triple that every failure carries, from the byte helpers up to
// the control's error report.
class Error : public std::runtime_error {
public:
    Error(int32_t number, std::string source, std::string description);

    int32_t number;
    std::string source;
    std::string description;
};

// Platform error numbers that the protocol and file code relies on.
enum PlatformError : int32_t {
    kInvalidCall = 5,
    kOverflow = 6,
    kSubscriptOutOfRange = 9,
    kTypeMismatch = 13,
    kBadFileNameOrNumber = 52,
    kFileNotFound = 53,
    kBadRecordNumber = 63,
    kObjectNotSet = 91,
    kInvalidPropertyValue = 380,
    kResourceNotFound = 326,
};

[[noreturn]] void raise(int32_t number, const std::string& source, const std::string& description);
[[noreturn]] void raiseInvalidCall(const std::string& source = "Vantor");
[[noreturn]] void raiseOverflow(const std::string& source = "Vantor");
[[noreturn]] void raiseSubscript(const std::string& source = "Vantor");
[[noreturn]] void raiseTypeMismatch(const std::string& source = "Vantor");
[[noreturn]] void raiseFileNotFound(const std::string& path, const std::string& source = "Vantor");
[[noreturn]] void raiseBadRecord(const std::string& source = "Vantor");
[[noreturn]] void raiseObjectNotSet(const std::string& source = "Vantor");
[[noreturn]] void raiseInvalidProperty(const std::string& source = "Vantor");
[[noreturn]] void raiseResourceNotFound(int number, const std::string& folder, const std::string& source = "Vantor");

// A checked read that reports error 9 instead of touching memory out of range.
template <typename Container>
auto& at(Container& c, long long index) {
    if (index < 0 || static_cast<unsigned long long>(index) >= c.size()) raiseSubscript();
    return c[static_cast<size_t>(index)];
}

}  // namespace vantor
