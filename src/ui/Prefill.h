#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantor::ui {

// What a window's command line fills in before the technician sees it:
//   --port N|NAME  --model NAME|NUMBER|SiLabs  --file PATH  [--simulate]
// both as "--port COM3" and "--port=COM3". Anything else is an error that says what is accepted.
struct Prefill {
    std::optional<std::string> port;
    std::optional<int32_t> model;  // a ScannerType value or ModelChoices::kSiLabsChoice
    std::optional<std::string> file;
    bool simulate = false;
    bool help = false;
    bool version = false;
    // Empty when the arguments were understood.
    std::string error;

    // args without the program's own name.
    static Prefill Parse(const std::vector<std::string>& args);
    static const char* Usage();
};

}  // namespace vantor::ui
