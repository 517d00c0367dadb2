#pragma once
#include <cstdint>

namespace vantor {

// The signature check's own error numbers, apart from every number the protocols, the file formats
// and the platform use, so that a script or a station can tell an untrusted file from a failed flash.
enum TrustError : int32_t {
    kUnsignedFile = 11000,      // a signature is required and the file has none
    kBadSignatureFile = 11001,  // the .minisig is damaged, truncated, unreadable, not a signature at all, or
                                // of the legacy kind while legacy signatures are not allowed
    kUntrustedKey = 11002,      // signed, but by a key that is not among the trusted ones
    kSignatureMismatch = 11003, // the file (or the signed comment) is not what the key signed
    kBadTrustedKey = 11004,     // a trusted key cannot be read, or none is given where one is needed
    kNotChecked = 11005,        // a file could not be checked (not a regular file, unreadable, too large), or
                                // the loaded files were not checked against the trusted keys now in force
};

}  // namespace vantor
