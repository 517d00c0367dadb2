/*
 * Rebuilds the arguments as UTF-8 from the wide command line, splitting it with the same rules the
 * runtime uses. The program name stays first, as in argv.
 */
#include <windows.h>
// After windows.h: CommandLineToArgvW needs its types.
#include <shellapi.h>

#include "cli/arguments/ProgramArguments.h"
#include "platform/WinText.h"

namespace vantor::cli {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // If the wide line cannot be split, the ANSI argv is the fallback.
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8FromWide(wide[i]));
    // CommandLineToArgvW allocates one block, and it must be freed with LocalFree.
    LocalFree(wide);
    return arguments;
}

}  // namespace vantor::cli
