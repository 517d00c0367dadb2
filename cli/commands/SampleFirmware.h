#pragma once
#include <string>

#include "platform/Bytes.h"

namespace vantor::cli {

// Sample Kestrel firmware for the demo: a deterministic image that carries its identity and base
// number where the S-record reader looks for them, written as S1 records.
struct SampleFirmware {
    static constexpr const char* kId = "000A";
    static constexpr const char* kBaseNumber = "50012";

    static Bytes image(size_t size);
    static std::string sRecords(const Bytes& image, const std::string& headerName);
};

}  // namespace vantor::cli
