/*
 * Makes the per-process scratch folder that fuzz inputs are written to and removes it at exit.
 * After each input it checks that only the expected files remain, then clears the folder for the
 * next input. When built with VANTOR_FUZZ_REPLAY, it also holds the name-to-body map that each
 * target's registration fills.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "FuzzTarget.h"
#include "platform/TempFile.h"

namespace vantor::fuzz {

Scratch::Scratch() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable,
    // NUL-terminated buffer; if no folder can be made, the process aborts.
    std::string pattern = SystemTempFolder() + "/vantor-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) std::abort();
    folder_ = name.data();
}

Scratch::~Scratch() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor at exit.
    std::filesystem::remove_all(folder_, ec);
}

std::vector<std::string> Scratch::entries() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void Scratch::clearExcept(const std::vector<std::string>& keep) const {
    for (auto& name : entries())
        if (std::find(keep.begin(), keep.end(), name) == keep.end()) std::filesystem::remove_all(path(name));
}

void Scratch::requireOnly(const std::vector<std::string>& allowed, const std::vector<std::string>& keep) const {
    for (auto& name : entries()) {
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            // The folder is cleared before the failure is reported, so one leftover file does not
            // also fail every later input.
            clearExcept(keep);
            broken("the file " + name + " was left behind");
        }
    }
    clearExcept(keep);
}

#ifdef VANTOR_FUZZ_REPLAY
std::map<std::string, Body>& registry() {
    // A function-local static is built on first use, so registrations running in other files'
    // static initialisers find the map ready whatever the order.
    static std::map<std::string, Body> targets;
    return targets;
}
#endif

}  // namespace vantor::fuzz
