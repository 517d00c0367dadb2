// The library's version and the names of the control's events, for C hosts.
#include "vantor/vantor.h"

#ifndef VANTOR_VERSION_TEXT
#define VANTOR_VERSION_TEXT "0.0.0"
#endif

extern "C" {

const char* vantor_version(void) { return VANTOR_VERSION_TEXT; }

int vantor_abi_version(void) { return VANTOR_ABI_VERSION; }

const char* vantor_event_name(int kind) {
    static const char* const kNames[] = {"DownloadProgress",      "BootDownloadProgress",   "FileProgress",
                                         "FileVerifyProgress",    "BootDownloadBegin",      "BootDownloadComplete",
                                         "SoftwareDownloadBegin", "SoftwareDownloadComplete"};
    if (kind < 1 || kind > 8) return nullptr;
    return kNames[kind - 1];
}

}  // extern "C"
