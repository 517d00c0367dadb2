#pragma once
#include <optional>
#include <string>

namespace vantor::cli {

// Everything the flash, verify and info commands take from the command line.
struct RunOptions {
    std::string port;
    std::string model;
    std::string file;
    bool userMode = false;
    bool eraseAll = false;
    bool internal = false;
    bool coprocessor = false;
    std::string bootFile;
    bool forceBootReplace = false;
    int bytesPerWrite = 1;
    std::optional<int> bootBaud;
    std::string expectId;
    bool save = false;
    bool yes = false;
    bool no = false;
    bool trace = false;
    std::string traceFile;
    bool json = false;
    std::optional<double> cancelAfter;
};

}  // namespace vantor::cli
