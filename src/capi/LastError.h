#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Error.h"

namespace vantor::capi {

// The error of a handle's latest failed call, as the C host reads it: number, source, description.
class LastError {
public:
    void clear() { *this = LastError{}; }
    void set(int32_t number, std::string source, std::string description);
    void set(const Error& e) { set(e.number, e.source, e.description); }

    // A failed operation: the error the control kept when it has one, else the text it last showed
    // (a refusal, a question answered No, a cancel) under the operation's own name.
    void setFailure(const std::optional<Error>& kept, const std::string& source, const std::string& shownText);

    int32_t number() const { return number_; }
    const std::string& source() const { return source_; }
    const std::string& description() const { return description_; }

private:
    int32_t number_ = 0;
    std::string source_;
    std::string description_;
};

}  // namespace vantor::capi
