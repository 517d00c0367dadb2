#pragma once
#include <memory>
#include <string>
#include <vector>

#include "history/FlashRecord.h"

namespace vantor {

// Which records a reader wants; empty members match everything.
struct HistoryFilter {
    std::string since;   // records that started at or after this UTC time (a prefix such as "2026-12-13" works)
    std::string port;
    std::string model;   // the model's name (any case) or its number
    std::string result;  // "ok", or "failed" for every record that is not ok
    std::string sha256;  // the firmware file's digest (any case)
};

// A record kept locally that its server refused (a value the server will not take), and why.
struct UndeliveredRecord {
    FlashRecord record;
    std::string refusedUtc;
    std::string reason;  // the server's own words
};

// Where flash records are kept. Append-only: a record once written is never changed or removed.
class History {
public:
    virtual ~History() = default;
    // Keeps the record; raises a vantor::Error when it cannot (a failed write is never silent).
    virtual void append(const FlashRecord& record) = 0;
    // The matching records, oldest first.
    virtual std::vector<FlashRecord> query(const HistoryFilter& filter) = 0;
    // Delivers records that wait for a server; the number delivered. Nothing to do for a local file.
    virtual int sync() { return 0; }
    // Records still waiting for their server (a server that could not be reached; not those it refused).
    virtual int pending() { return 0; }
    // Records the server refused: kept locally, not delivered, oldest first.
    virtual std::vector<UndeliveredRecord> undelivered() { return {}; }
    // Where the records go, fit to be shown: a path, or a URL without its password.
    virtual std::string where() const = 0;
};

// The error numbers a history raises, outside those the protocols use.
constexpr int32_t kHistoryError = 9301;
constexpr int32_t kHistoryServerError = 9302;
// The server is there but will not take this one record; the next records may still go.
constexpr int32_t kHistoryRecordRefused = 9303;

}  // namespace vantor
