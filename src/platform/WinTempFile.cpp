#include <windows.h>
// After windows.h: the security-descriptor conversion needs its types.
#include <sddl.h>

#include <filesystem>
#include <random>
#include <vector>

#include "platform/Error.h"
#include "platform/TempFile.h"
#include "platform/Utf8Path.h"
#include "platform/WinText.h"

namespace vantor {

namespace {

// Only this process's user gets in, whatever the folder would hand down: a protected list with one
// entry for the user's own SID.
class OwnerOnly {
public:
    OwnerOnly() {
        std::wstring user = userSid();
        if (user.empty()) return;
        std::wstring sddl = L"D:P(A;;FA;;;" + user + L")";
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd_, nullptr)) {
            attrs_.nLength = sizeof attrs_;
            attrs_.lpSecurityDescriptor = sd_;
        }
    }
    ~OwnerOnly() {
        if (sd_) LocalFree(sd_);
    }
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
    SECURITY_ATTRIBUTES* attributes() { return sd_ ? &attrs_ : nullptr; }

private:
    static std::wstring userSid() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
        std::wstring text;
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        wchar_t* sid = nullptr;
        if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
            ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
            text = sid;
            LocalFree(sid);
        }
        CloseHandle(token);
        return text;
    }

    PSECURITY_DESCRIPTOR sd_ = nullptr;
    SECURITY_ATTRIBUTES attrs_{};
};

}  // namespace

std::string SystemTempFolder() {
    wchar_t buffer[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
    if (n == 0 || n > MAX_PATH + 1) return ".";
    std::wstring folder(buffer, n);
    if (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return utf8FromWide(folder);
}

namespace {

// A random name in `folder` starting with `prefix`, handed to `create` until it makes one (true) or
// fails for another reason than the name being taken; returns the name made, or "" with `error`.
template <typename Create>
std::string createUnique(const std::string& folder, const std::string& prefix, Create create, DWORD& error) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS); ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        std::filesystem::path candidate = PathFromUtf8(folder) / name;
        if (create(candidate.wstring())) return Utf8FromPath(candidate);
        error = GetLastError();
    }
    return "";
}

}  // namespace

std::string MakeTempFolder(const std::string& prefix) {
    OwnerOnly security;
    DWORD error = 0;
    return createUnique(SystemTempFolder(), prefix,
                        [&](const std::wstring& path) { return CreateDirectoryW(path.c_str(), security.attributes()) != FALSE; },
                        error);
}

// GetTempFileName would do, but it offers only 65535 names and a file that others can read; this
// makes a random name and creates it exclusively (CREATE_NEW), owner-only, until one is free.
TempFile::TempFile(const std::string& folder, const std::string& prefix, const std::string& source) {
    std::string dir = folder.empty() ? SystemTempFolder() : folder;
    OwnerOnly security;
    DWORD error = 0;
    path_ = createUnique(dir, prefix,
                         [&](const std::wstring& path) {
                             HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, security.attributes(),
                                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
                             if (h == INVALID_HANDLE_VALUE) return false;
                             CloseHandle(h);
                             return true;
                         },
                         error);
    if (!path_.empty()) return;
    raise(75, source,
          "Path/File access error: could not create a temporary file in " + dir + " (" + systemErrorText(error) +
              "). Check that the temporary folder exists and can be written.");
}

TempFile::~TempFile() {
    if (!path_.empty()) DeleteFileW(wideFromUtf8(path_).c_str());
}

}  // namespace vantor
