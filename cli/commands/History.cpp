// `vantor history`: the record read back, as a table fitted to the terminal, JSON lines or CSV.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cli/commands/Commands.h"
#include "cli/terminal/FittedLine.h"
#include "cli/terminal/TerminalWidth.h"
#include "history/HistoryLocation.h"
#include "history/RecordReport.h"
#include "platform/Error.h"

namespace vantor::cli {

namespace {

std::string fileName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Empty for a successful record; otherwise the number (when present) and then the description,
// with CR and LF turned into spaces so that a multi-line description stays on one table row.
std::string errorText(const FlashRecord& r) {
    if (r.succeeded()) return "";
    std::string text = r.errorNumber ? std::to_string(*r.errorNumber) + " " : "";
    text += r.errorDescription;
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string padded(const std::string& text, size_t width) {
    int columns = FittedLine::columnsOf(text);
    // Pads by display columns, not bytes; text already as wide as width or wider is returned
    // unpadded.
    return text + std::string(width > static_cast<size_t>(columns) ? width - static_cast<size_t>(columns) : 0, ' ');
}

// Each column as wide as its widest entry, so the rows line up; on a narrow terminal the scanner's
// identity, then the file's name, then its digest are left out before anything is cut.
void printTable(const std::vector<FlashRecord>& records, int columns) {
    // The starting widths are the lengths of the header words PORT, MODEL and FILE, so each header
    // always fits its column.
    size_t port = 4, model = 5, file = 4;
    for (const auto& r : records) {
        port = std::max(port, static_cast<size_t>(FittedLine::columnsOf(r.port)));
        model = std::max(model, static_cast<size_t>(FittedLine::columnsOf(r.model)));
        file = std::max(file, static_cast<size_t>(FittedLine::columnsOf(fileName(r.filePath))));
    }
    auto row = [&](const std::string& started, const std::string& p, const std::string& m, const std::string& result,
                   const std::string& scanner, const std::string& f, const std::string& sha, const std::string& error) {
        FittedLine line;
        // The +2 on the port, model and file widths leaves two spaces between columns. The result
        // column is fixed at 11, and the error text always comes last without padding.
        line.label(started, 21).label(p, static_cast<int>(port + 2)).label(m, static_cast<int>(model + 2)).label(result, 11);
        line.optional(padded(scanner, 9), 3).optional(padded(f, file + 2), 2).optional(padded(sha, 14), 1).text(error);
        std::printf("%s\n", line.render(columns, false).c_str());
    };
    row("STARTED (UTC)", "PORT", "MODEL", "RESULT", "SCANNER", "FILE", "SHA-256", "ERROR");
    for (const auto& r : records) {
        // Keeps the date and time to the second and replaces the separator at index 10 with a
        // space. The digest is cut to 12 characters inside its 14-wide column.
        std::string started = r.startedUtc.substr(0, 19);
        if (started.size() > 10) started[10] = ' ';
        row(started, r.port, r.model, r.result, r.scannerId.empty() ? "-" : r.scannerId, fileName(r.filePath),
            r.fileSha256.substr(0, 12), errorText(r));
    }
    // The count line is printed even when there are no records, for example "0 records".
    std::printf("%zu %s\n", records.size(), records.size() == 1 ? "record" : "records");
}

}  // namespace

int RunHistory(const HistoryOptions& options) {
    // An Error thrown by open, sync or query is caught at the end and turned into exit 1.
    std::string where = HistoryLocation::choose(options.history);
    try {
        auto history = HistoryLocation::open(where);
        int status = 0;
        if (options.sync) {
            // The delivered count goes to stderr, so stdout carries only the records in the chosen
            // format.
            int delivered = history->sync();
            std::cerr << "vantor: " << delivered << (delivered == 1 ? " record" : " records") << " delivered to "
                      << history->where() << "\n";
            // What the server would not take is said, each with the server's reason, and the sync
            // fails: those records exist only on this computer.
            auto refused = history->undelivered();
            if (!refused.empty()) {
                std::cerr << "vantor: " << refused.size() << (refused.size() == 1 ? " record" : " records")
                          << " could not be delivered to " << history->where()
                          << " (kept on this computer; the next sync tries again):\n";
                for (const auto& u : refused)
                    std::cerr << "  " << u.record.startedUtc << "  " << (u.record.port.empty() ? "-" : u.record.port)
                              << "  " << u.reason << "\n";
                // Refused records make the exit status 1, but the query and its output still run.
                status = 1;
            }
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
            // A width that is not positive is replaced by 100000, which leaves FittedLine room for
            // every column.
            printTable(records, columns > 0 ? columns : 100000);
        }
        // The repaired-text note is given only for JSON and CSV, and on stderr, so it never mixes
        // with the machine-readable output.
        if ((options.json || options.csv) && RecordReport::hasRepairedText(records))
            std::cerr << "vantor: " << RecordReport::kRepairedNote << "\n";
        // Records still waiting for delivery are reported after the output in every format.
        if (int waiting = history->pending(); waiting > 0)
            std::cerr << "vantor: " << waiting << (waiting == 1 ? " record waits" : " records wait")
                      << " for " << history->where() << "; `vantor history --sync` delivers them\n";
        // With --sync the refused records were already listed above, so this summary appears only
        // without it.
        if (!options.sync)
            if (auto refused = history->undelivered().size(); refused > 0)
                std::cerr << "vantor: " << refused << (refused == 1 ? " record was" : " records were") << " refused by "
                          << history->where() << "; `vantor history --sync` lists them and tries again\n";
        return status;
    } catch (const Error& e) {
        std::cerr << "vantor: " << e.description << "\n";
        return 1;
    }
}

}  // namespace vantor::cli
