#include "platform/JsonText.h"

#include <nlohmann/json.hpp>

#include "platform/Utf8Text.h"

namespace vantor {

std::string JsonQuoted(const std::string& text) {
    // ValidUtf8 leaves nothing for the replace handler; it stays as the guard that no line is ever
    // invalid JSON.
    return nlohmann::ordered_json(ValidUtf8(text)).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vantor
