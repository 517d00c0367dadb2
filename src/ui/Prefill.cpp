/*
 * Reads the GUI's command line into a Prefill. Parse goes through the arguments in order, setting
 * flags for the switches and values for --port, --file and --model. The first error ends the loop
 * and keeps what was read before it. Usage is the text for help or for an error.
 */
#include "ui/Prefill.h"

#include "ui/ModelChoices.h"

namespace vantor::ui {

const char* Prefill::Usage() {
    return "Usage: vantor-gui [--port N|NAME] [--model NAME|NUMBER|SiLabs] [--file PATH] [--simulate]\n"
           "  --port     the serial port: its number (3 for COM3) or its name\n"
           "  --model    the scanner model: a name from the model list, its number, or SiLabs for the coprocessor\n"
           "  --file     the firmware file\n"
           "  --simulate run a simulated scanner of the chosen model (where the platform has pseudo-terminals)\n";
}

Prefill Prefill::Parse(const std::vector<std::string>& args) {
    Prefill p;
    // Stops once error is set, so later arguments are never looked at.
    for (size_t i = 0; i < args.size() && p.error.empty(); ++i) {
        std::string arg = args[i];
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            p.help = true;
            continue;
        }
        if (arg == "--version") {
            p.version = true;
            continue;
        }
        if (arg == "--simulate") {
            p.simulate = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        // Only arguments starting with "--" are split at '=': "--port=COM3" gives "--port" and
        // "COM3". "--simulate=1" fails the flag test first and then counts as unknown.
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        if (arg != "--port" && arg != "--model" && arg != "--file") {
            p.error = "unknown argument \"" + args[i] + "\"";
            break;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                p.error = arg + " needs a value";
                break;
            }
            // The next argument is taken as the value even when it starts with "--".
            value = args[++i];
        }
        // "--port=" or an empty next argument counts as a missing value.
        if (value.empty()) {
            p.error = arg + " needs a value";
        } else if (arg == "--port") {
            p.port = value;
        } else if (arg == "--file") {
            p.file = value;
        } else if (auto m = ModelChoices::Parse(value)) {
            p.model = *m;
        } else {
            p.error = "unknown model \"" + value + "\" (a name or number from the model list, or SiLabs)";
        }
    }
    return p;
}

}  // namespace vantor::ui
