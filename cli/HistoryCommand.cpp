// `vantor history`: the record read back, as a table fitted to the terminal, JSON lines or CSV.
#include <cstdio>
#include <iostream>

#include "cli/Commands.h"
#include "cli/FittedLine.h"
#include "cli/TerminalWidth.h"
#include "history/HistoryLocation.h"
#include "history/RecordReport.h"
#include "platform/Error.h"

namespace vantor::cli {

namespace {

// Keeps only the part after the last slash or backslash, so both path styles work. For example
// "a/b\\c.bin" gives "c.bin", and a path with neither separator is returned whole.
std::string fileName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns an empty string for a successful record. Otherwise the error number and a space, when a
// number is present, come before the description. Line breaks become spaces so the text stays on
// one table row.
std::string errorText(const FlashRecord& r) {
    if (r.succeeded()) return "";
    std::string text = r.errorNumber ? std::to_string(*r.errorNumber) + " " : "";
    text += r.errorDescription;
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

void printTable(const std::vector<FlashRecord>& records, int columns) {
    FittedLine head;
    head.label("STARTED (UTC)", 20).label("PORT", 14).label("MODEL", 12).label("RESULT", 10);
    head.optional("SCANNER", 2).optional("  FILE", 1).optional("  SHA-256", 3).text("  ERROR");
    std::printf("%s\n", head.render(columns, false).c_str());
    for (const auto& r : records) {
        FittedLine line;
        // Only the first 19 characters are shown, and the character at index 10 becomes a space.
        std::string started = r.startedUtc.substr(0, 19);
        if (started.size() > 10) started[10] = ' ';
        line.label(started, 20).label(r.port, 14).label(r.model, 12).label(r.result, 10);
        line.optional(r.scannerId.empty() ? "-" : r.scannerId, 2);
        line.optional("  " + fileName(r.filePath), 1);
        // The hash is cut to its first 12 characters.
        line.optional("  " + r.fileSha256.substr(0, 12), 3);
        line.text(r.succeeded() ? "" : "  " + errorText(r));
        std::printf("%s\n", line.render(columns, false).c_str());
    }
    std::printf("%zu %s\n", records.size(), records.size() == 1 ? "record" : "records");
}

}  // namespace

int RunHistory(const HistoryOptions& options) {
    std::string where = HistoryLocation::choose(options.history);
    try {
        auto history = HistoryLocation::open(where);
        // Sync runs before the query. Its count goes to stderr, so stdout carries only the listing
        // and a piped JSON or CSV stream stays unmixed.
        if (options.sync) {
            int delivered = history->sync();
            std::cerr << "vantor: " << delivered << (delivered == 1 ? " record" : " records") << " delivered to "
                      << history->where() << "\n";
        }
        HistoryFilter filter{options.since, options.port, options.model, options.result, options.sha256};
        auto records = history->query(filter);
        if (options.json) {
            for (const auto& r : records) std::printf("%s\n", RecordReport::jsonObject(r).c_str());
        } else if (options.csv) {
            std::fputs(RecordReport::text(records, RecordReport::Format::Csv).c_str(), stdout);
        } else {
            // On a terminal the table fits its width; into a file or a pipe nothing is cut.
            int columns = TerminalWidth::query(1);
            // A width of zero or less means stdout is not a terminal. It is replaced by 100000
            // columns, which in practice cuts nothing.
            printTable(records, columns > 0 ? columns : 100000);
        }
        // Records still waiting for the history location are reported after the listing, on
        // stderr.
        if (int waiting = history->pending(); waiting > 0)
            std::cerr << "vantor: " << waiting << (waiting == 1 ? " record waits" : " records wait")
                      << " for " << history->where() << "; `vantor history --sync` delivers them\n";
        return 0;
    } catch (const Error& e) {
        std::cerr << "vantor: " << e.description << "\n";
        return 1;
    }
}

}  // namespace vantor::cli
