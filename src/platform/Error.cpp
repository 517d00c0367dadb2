/*
 * Builds the Error exception from a number, a source and a description, and throws it. Each raise
 * helper supplies a fixed number and its platform text, so callers choose only the source, plus a
 * path, folder or resource number where the text names one.
 */
#include "platform/Error.h"

namespace vantor {

// The base is built first from desc, before description moves it, so what() and description carry
// the same text.
Error::Error(int32_t n, std::string src, std::string desc)
    : std::runtime_error(desc), number(n), source(std::move(src)), description(std::move(desc)) {}

void raise(int32_t number, const std::string& source, const std::string& description) {
    throw Error(number, source, description);
}
void raiseInvalidCall(const std::string& source) {
    raise(kInvalidCall, source, "Invalid procedure call or argument");
}
void raiseOverflow(const std::string& source) { raise(kOverflow, source, "Overflow"); }
void raiseSubscript(const std::string& source) { raise(kSubscriptOutOfRange, source, "Subscript out of range"); }
void raiseTypeMismatch(const std::string& source) { raise(kTypeMismatch, source, "Type mismatch"); }
void raiseFileNotFound(const std::string& path, const std::string& source) {
    raise(kFileNotFound, source, "File not found: " + path);
}
void raiseBadRecord(const std::string& source) { raise(kBadRecordNumber, source, "Bad record number"); }
void raiseObjectNotSet(const std::string& source) {
    raise(kObjectNotSet, source, "Object variable or With block variable not set");
}
void raiseInvalidProperty(const std::string& source) {
    raise(kInvalidPropertyValue, source, "Invalid property value");
}
void raiseResourceNotFound(int number, const std::string& folder, const std::string& source) {
    raise(kResourceNotFound, source,
          "Resource with identifier '" + std::to_string(number) + "' not found in " + folder + ".");
}

}  // namespace vantor
