#pragma once

namespace vantor::cli {

// The colours the step display and the station's table paint with, as terminal (SGR) codes.
inline constexpr const char* kRedCode = "31";
inline constexpr const char* kGreenCode = "32";
inline constexpr const char* kGrayCode = "90";

}  // namespace vantor::cli
