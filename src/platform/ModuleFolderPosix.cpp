#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/ModuleFolder.h"

namespace vantor {

namespace {

struct Search {
    uintptr_t address = 0;
    std::string file;
    bool found = false;
};

// Called for every loaded object; the one whose loaded segments hold the address is ours. The
// program itself comes with an empty name.
int visit(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (search->address >= start && search->address < start + segment.p_memsz) {
            search->file = info->dlpi_name ? info->dlpi_name : "";
            search->found = true;
            return 1;
        }
    }
    return 0;
}

std::string runningProgram() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

}  // namespace

std::string ModuleFolder() {
    Search search;
    search.address = reinterpret_cast<uintptr_t>(&ModuleFolder);
    dl_iterate_phdr(visit, &search);
    std::string file = search.found && !search.file.empty() ? search.file : runningProgram();
    if (file.empty()) return {};
    std::error_code ec;
    // The name a host gave dlopen may be relative or a symbolic link; the folder that counts is the
    // one the file really lies in.
    auto real = std::filesystem::weakly_canonical(file, ec);
    if (ec) return {};
    return real.parent_path().string();
}

}  // namespace vantor
