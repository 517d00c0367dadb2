/*
 * The Windows reader of regular files. It opens the name once and asks that handle whether it is a
 * disk file and not a folder. It then passes the file's 64-bit size and a ReadFile loop to the
 * shared chunk reader. A wrapper closes the handle on every return.
 */
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/RegularFile.h"
#include "platform/WinText.h"

namespace vantor {

namespace {

// CreateFileW signals failure with INVALID_HANDLE_VALUE, not null, so that is the value the
// destructor compares with.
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

}  // namespace

RegularFileRead ReadRegularFile(const std::string& path, size_t limit) {
    using Outcome = RegularFileRead::Outcome;
    if (path.empty()) return RegularFileFailure(Outcome::Missing, "no name");
    // Others may read the file meanwhile, not write it; a folder opens (backup semantics) only to
    // be recognised as one.
    Handle h(CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return RegularFileFailure(Outcome::Missing, systemErrorText(error));
        if (error == ERROR_ACCESS_DENIED) return RegularFileFailure(Outcome::Denied, systemErrorText(error));
        return RegularFileFailure(Outcome::Unreadable, systemErrorText(error));
    }
    // Pipes and character devices report a type other than disk; a folder opened with backup
    // semantics counts as disk and is caught below.
    if (GetFileType(h.get()) != FILE_TYPE_DISK) return RegularFileFailure(Outcome::NotRegular, "a pipe or a device");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) return RegularFileFailure(Outcome::Unreadable, systemErrorText(GetLastError()));
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return RegularFileFailure(Outcome::NotRegular, "a folder");

    // E.g. high part 1 and low part 16 give 4294967312 bytes.
    unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return ReadRegularFileChunks(limit, size, [&h](uint8_t* into, size_t room, std::string& why) -> long long {
        DWORD got = 0;
        // room is one 64 KiB chunk, so the DWORD cast keeps it whole; 0 bytes read ends the chunk
        // loop.
        if (!ReadFile(h.get(), into, static_cast<DWORD>(room), &got, nullptr)) {
            why = systemErrorText(GetLastError());
            return -1;
        }
        return got;
    });
}

}  // namespace vantor
