/*
 * Stores a handle's latest error; for a failed operation without a kept error, it builds one from
 * the last shown text or from a default sentence.
 */
#include "capi/LastError.h"

#include <utility>

#include "vantor/vantor.h"

namespace vantor::capi {

void LastError::set(int32_t number, std::string source, std::string description) {
    number_ = number;
    source_ = std::move(source);
    description_ = std::move(description);
}

void LastError::setFailure(const std::optional<Error>& kept, const std::string& source, const std::string& shownText) {
    if (kept) return set(*kept);
    set(VANTOR_ERROR_NOT_DONE, source, shownText.empty() ? "The operation did not complete." : shownText);
}

}  // namespace vantor::capi
