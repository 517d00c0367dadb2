#pragma once
#include <optional>
#include <string>
#include <vector>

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
    // --record: the session file the dialogue is written to.
    std::string record;
    bool json = false;
    std::optional<double> cancelAfter;
    // Public keys (.pub files or folders of them) whose signatures are trusted, and whether an
    // unsigned file is refused too.
    std::vector<std::string> trustedKeys;
    bool requireSignature = false;
    bool allowLegacySignatures = false;

    // The flash record: --history PATH|URL (else VANTOR_HISTORY, else the user's state folder),
    // --no-history, and --report FILE (.csv, .json or .xml) with this run's records.
    std::string history;
    bool noHistory = false;
    std::string report;
    // Which host the record names: "cli", or "station" for a station's ports.
    std::string application = "cli";

    // A station: every -p, the --ports lists and globs, the --watch glob and its --count.
    std::vector<std::string> ports;
    std::vector<std::string> portLists;
    std::string watch;
    int count = 0;
};

}  // namespace vantor::cli
