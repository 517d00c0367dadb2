#pragma once
// Given to every test source of the Windows build (CMake force-includes it there): the few POSIX
// calls that the test fixtures use for their private folders and their environment, on top of the
// C runtime. windows.h stays out: its macros (near, far, min, max) would change what the tests mean.
#include <direct.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

// Replaces the trailing XXXXXX with random letters and creates the folder; nullptr when that fails.
inline char* mkdtemp(char* pattern) {
    size_t n = std::strlen(pattern);
    if (n < 6 || std::strcmp(pattern + n - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    static std::mt19937_64 random(std::random_device{}());
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = n - 6; i < n; ++i) pattern[i] = kLetters[random() % (sizeof kLetters - 1)];
        if (_mkdir(pattern) == 0) return pattern;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

// An empty value removes the variable from the process's environment.
inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }
