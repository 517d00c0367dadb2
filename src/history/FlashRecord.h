#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantor {

// One flash as it is kept: who flashed what onto which scanner, when, and how it ended. A refusal, a
// failure and a cancel are records as much as a success. Empty text and missing numbers are stored
// as NULL: "not known" (an identity that was never read) is not the same as "empty".
struct FlashRecord {
    std::string recordId;  // a random UUID: the same flash delivered twice is still one record
    std::string startedUtc, endedUtc;  // ISO 8601, UTC, milliseconds: "2026-12-13T15:04:05.123Z"
    std::string hostName, userName;
    std::string application;  // which host recorded it: cli, station, qt, win32, capi, python
    std::string port;
    std::string model;
    std::optional<long long> modelNumber;
    std::string family;
    std::string scannerId, scannerBase;  // as the scanner reported them, when it was asked
    std::string filePath;
    std::optional<long long> fileSize;  // bytes of the file on disk
    std::string fileId, fileBase;
    std::string fileSha256;
    std::string tablePath;
    std::optional<long long> tableSize;
    std::string tableSha256;
    std::string bootPath;
    std::optional<long long> bootSize;
    std::string bootSha256;
    std::string options;  // the options that change what is sent, as a command line would give them
    std::string result;   // ok, failed, refused or cancelled
    std::optional<long long> errorNumber;
    std::string errorSource, errorDescription;
    std::optional<double> durationSeconds;
    std::optional<long long> bytesSent;
    std::optional<long long> retries;
    std::string vantorVersion;
    std::string signatureKeyId, trustedComment;  // the firmware file's signer
    std::string tableSignatureKeyId, tableTrustedComment;  // the table file's own signer


    bool succeeded() const { return result == "ok"; }
};

// The record as a row of columns, the one description the databases, the reports and the JSON
// output share, so that a new field is one line here.
using FieldValue = std::variant<std::monostate, std::string, long long, double>;

struct RecordField {
    enum class Kind { Text, Integer, Real };
    const char* column;
    Kind kind;
    std::variant<std::string FlashRecord::*, std::optional<long long> FlashRecord::*,
                 std::optional<double> FlashRecord::*>
        member;
    // The local schema version that added the column; 1 for those the table was made with. A
    // server takes the later ones as nullable columns beside those it was made with (RecordSchema).
    int since = 1;
};

const std::vector<RecordField>& RecordFields();
FieldValue GetField(const FlashRecord& record, const RecordField& field);
// Sets the field; a value of another kind than the column's is converted, NULL clears it.
void SetField(FlashRecord& record, const RecordField& field, const FieldValue& value);
// The value as text for tables and CSV: "" for NULL, whole numbers without a fraction.
std::string FieldText(const FieldValue& value);

}  // namespace vantor
