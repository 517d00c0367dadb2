/*
 * Maps each FlashRecord member to a named, typed column and moves values between a record and the
 * FieldValue variant. RecordFields is the one ordered column list. GetField reads a member through
 * its member pointer, and SetField writes one back, converting between text and the two number
 * kinds through asInteger and asReal. FieldText renders any value as text. Empty text and unset
 * numbers both read as monostate, the NULL of every store.
 */
#include "history/FlashRecord.h"

#include <cstdio>
#include <cstdlib>

namespace vantor {

namespace {
using K = RecordField::Kind;
}

const std::vector<RecordField>& RecordFields() {
    // Built once on the first call and returned by reference, so the list and its entries stay in
    // place. Its order is the column order. The two table signer columns carry since 4; every
    // other column has since 1.
    static const std::vector<RecordField> kFields = {
        {"record_id", K::Text, &FlashRecord::recordId},
        {"started_utc", K::Text, &FlashRecord::startedUtc},
        {"ended_utc", K::Text, &FlashRecord::endedUtc},
        {"host_name", K::Text, &FlashRecord::hostName},
        {"user_name", K::Text, &FlashRecord::userName},
        {"application", K::Text, &FlashRecord::application},
        {"port", K::Text, &FlashRecord::port},
        {"model", K::Text, &FlashRecord::model},
        {"model_number", K::Integer, &FlashRecord::modelNumber},
        {"family", K::Text, &FlashRecord::family},
        {"scanner_id", K::Text, &FlashRecord::scannerId},
        {"scanner_base", K::Text, &FlashRecord::scannerBase},
        {"file_path", K::Text, &FlashRecord::filePath},
        {"file_size", K::Integer, &FlashRecord::fileSize},
        {"file_id", K::Text, &FlashRecord::fileId},
        {"file_base", K::Text, &FlashRecord::fileBase},
        {"file_sha256", K::Text, &FlashRecord::fileSha256},
        {"table_path", K::Text, &FlashRecord::tablePath},
        {"table_size", K::Integer, &FlashRecord::tableSize},
        {"table_sha256", K::Text, &FlashRecord::tableSha256},
        {"boot_path", K::Text, &FlashRecord::bootPath},
        {"boot_size", K::Integer, &FlashRecord::bootSize},
        {"boot_sha256", K::Text, &FlashRecord::bootSha256},
        {"options", K::Text, &FlashRecord::options},
        {"result", K::Text, &FlashRecord::result},
        {"error_number", K::Integer, &FlashRecord::errorNumber},
        {"error_source", K::Text, &FlashRecord::errorSource},
        {"error_description", K::Text, &FlashRecord::errorDescription},
        {"duration_seconds", K::Real, &FlashRecord::durationSeconds},
        {"bytes_sent", K::Integer, &FlashRecord::bytesSent},
        {"retries", K::Integer, &FlashRecord::retries},
        {"vantor_version", K::Text, &FlashRecord::vantorVersion},
        {"signature_key_id", K::Text, &FlashRecord::signatureKeyId},
        {"trusted_comment", K::Text, &FlashRecord::trustedComment},
        {"table_signature_key_id", K::Text, &FlashRecord::tableSignatureKeyId, 4},
        {"table_trusted_comment", K::Text, &FlashRecord::tableTrustedComment, 4},
    };
    return kFields;
}

FieldValue GetField(const FlashRecord& record, const RecordField& field) {
    return std::visit(
        [&](auto member) -> FieldValue {
            const auto& v = record.*member;
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
                // Empty text reads as NULL, so a record cannot keep an empty string apart from an
                // unknown one.
                if (v.empty()) return std::monostate{};
                return v;
            } else {
                // Only an unset optional is NULL; a set zero, such as retries = 0, comes back as
                // 0.
                if (!v) return std::monostate{};
                return *v;
            }
        },
        field.member);
}

namespace {

// A double is truncated toward zero: 2.9 gives 2 and -2.9 gives -2. Text must parse as base-10
// digits to its very end, so "42" gives 42, while "42x" and "" give nothing. NULL also gives
// nothing.
std::optional<long long> asInteger(const FieldValue& value) {
    if (auto i = std::get_if<long long>(&value)) return *i;
    if (auto d = std::get_if<double>(&value)) return static_cast<long long>(*d);
    if (auto s = std::get_if<std::string>(&value)) {
        char* end = nullptr;
        long long i = std::strtoll(s->c_str(), &end, 10);
        if (!s->empty() && end && *end == '\0') return i;
    }
    return std::nullopt;
}

// Works like asInteger for a double column: an integer 3 gives 3.0, and text such as "1.25" must
// be wholly a number.
std::optional<double> asReal(const FieldValue& value) {
    if (auto d = std::get_if<double>(&value)) return *d;
    if (auto i = std::get_if<long long>(&value)) return static_cast<double>(*i);
    if (auto s = std::get_if<std::string>(&value)) {
        char* end = nullptr;
        double d = std::strtod(s->c_str(), &end);
        if (!s->empty() && end && *end == '\0') return d;
    }
    return std::nullopt;
}

}  // namespace

void SetField(FlashRecord& record, const RecordField& field, const FieldValue& value) {
    std::visit(
        [&](auto member) {
            auto& v = record.*member;
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // Numbers become text through FieldText, so 7 is stored as "7" and 2.5 as "2.500".
                v = std::holds_alternative<std::monostate>(value) ? std::string() : FieldText(value);
            } else if constexpr (std::is_same_v<T, std::optional<long long>>) {
                // Text that is not wholly a number leaves the member unset rather than raising.
                v = asInteger(value);
            } else {
                v = asReal(value);
            }
        },
        field.member);
}

std::string FieldText(const FieldValue& value) {
    if (auto s = std::get_if<std::string>(&value)) return *s;
    if (auto i = std::get_if<long long>(&value)) return std::to_string(*i);
    if (auto d = std::get_if<double>(&value)) {
        char buf[32];
        // Always three decimals: 12.3456 gives "12.346", and a duration of 5 seconds gives
        // "5.000".
        std::snprintf(buf, sizeof buf, "%.3f", *d);
        return buf;
    }
    return "";
}

}  // namespace vantor
