#pragma once
#include <optional>
#include <string_view>

#include "platform/Bytes.h"

namespace vantor {

// The standard base64 alphabet, read strictly: whole groups of four, padding only at the end, no
// white space and no stray bits in the last group. Anything else is no base64 at all, so that a
// damaged key or signature is never half-read.
std::optional<Bytes> DecodeBase64(std::string_view text);

}  // namespace vantor
