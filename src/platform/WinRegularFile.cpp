#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/RegularFile.h"
#include "platform/WinText.h"

namespace vantor {

namespace {

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

RegularFileRead failed(RegularFileRead::Outcome outcome, std::string why) {
    RegularFileRead r;
    r.outcome = outcome;
    r.why = std::move(why);
    return r;
}

}  // namespace

RegularFileRead ReadRegularFile(const std::string& path, size_t limit) {
    using Outcome = RegularFileRead::Outcome;
    if (path.empty()) return failed(Outcome::Missing, "no name");
    // Others may read the file meanwhile, not write it; a folder opens (backup semantics) only to
    // be recognised as one.
    Handle h(CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return failed(Outcome::Missing, systemErrorText(error));
        if (error == ERROR_ACCESS_DENIED) return failed(Outcome::Denied, systemErrorText(error));
        return failed(Outcome::Unreadable, systemErrorText(error));
    }
    if (GetFileType(h.get()) != FILE_TYPE_DISK) return failed(Outcome::NotRegular, "a pipe or a device");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) return failed(Outcome::Unreadable, systemErrorText(GetLastError()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return failed(Outcome::NotRegular, "a folder");

    RegularFileRead r;
    unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > 0 && size <= limit) r.bytes.reserve(static_cast<size_t>(size));
    static thread_local uint8_t chunk[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h.get(), chunk, sizeof chunk, &got, nullptr)) return failed(Outcome::Unreadable, systemErrorText(GetLastError()));
        if (got == 0) break;
        if (r.bytes.size() + got > limit) return failed(Outcome::TooLarge, "");
        r.bytes.insert(r.bytes.end(), chunk, chunk + got);
    }
    r.outcome = Outcome::Read;
    return r;
}

}  // namespace vantor
