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
    // Records still waiting for their server.
    virtual int pending() { return 0; }
    // Where the records go, fit to be shown: a path, or a URL without its password.
    virtual std::string where() const = 0;
};

// The error numbers a history raises, outside those the protocols use.
constexpr int32_t kHistoryError = 9301;
constexpr int32_t kHistoryServerError = 9302;

}  // namespace vantor
