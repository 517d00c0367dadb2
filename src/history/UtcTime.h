#pragma once
#include <chrono>
#include <string>

namespace vantor {

// "2026-12-13T15:04:05.123Z": sorts as text in the same order as in time, in every database.
std::string UtcText(std::chrono::system_clock::time_point t);
std::string UtcNow();
// Whether the text is a date a reader may give: YYYY-MM-DD, optionally followed by THH:MM[:SS[.mmm]][Z]
// (a blank instead of the T is taken too). The normalised form is stored in `normal`.
bool ParseUtcPrefix(const std::string& text, std::string& normal);

}  // namespace vantor
