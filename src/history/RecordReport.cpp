/*
 * Turns flash records into CSV, JSON or JUnit XML text and writes that text to a file. `text`
 * picks a builder by format. The CSV and JSON builders walk `RecordFields` for each record through
 * `GetField`, so every row or object keeps the header's column order. `junit` first totals
 * failures and durations, then writes one test case per record with its fields as properties.
 * `write` takes the format from the extension via `formatFor`, fills a temporary file beside the
 * target, and renames it over the target only once the stream reports success.
 */
#include "history/RecordReport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "history/History.h"
#include "history/RecordId.h"
#include "platform/Error.h"
#include "platform/JsonText.h"
#include "platform/Utf8Text.h"
#include "platform/Utf8Path.h"

namespace vantor {

namespace {

// Each byte is cast to unsigned char first, because a byte above 0x7F passed to tolower as a
// negative char is undefined behaviour.
std::string lowerText(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string csvCell(const FieldValue& v) {
    // The file is read as UTF-8: a byte that is not part of a character is written as \xNN text.
    std::string text = ValidUtf8(FieldText(v));
    // A spreadsheet runs a cell that begins like a formula; a file name or a scanner's answer must
    // stay text when the report is opened there.
    if (std::holds_alternative<std::string>(v) && !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos)
        text = "'" + text;
    // A cell with no comma, quote or line break goes out bare. Any other cell is quoted with each
    // inner quote doubled, so a"b,c becomes "a""b,c".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string jsonValue(const FieldValue& v) {
    if (auto s = std::get_if<std::string>(&v)) return JsonQuoted(*s);
    if (auto i = std::get_if<long long>(&v)) return std::to_string(*i);
    // Doubles are written with three decimals. NaN and infinity become null, since JSON has no
    // literal for them.
    if (auto d = std::get_if<double>(&v)) {
        if (!std::isfinite(*d)) return "null";
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", *d);
        return buf;
    }
    return "null";
}

// Text fit for XML: markup escaped, the control characters XML 1.0 cannot carry left out, and a
// byte that is not part of a UTF-8 character (the document says UTF-8) written as \xNN text.
std::string xml(const std::string& s) {
    std::string out;
    for (unsigned char c : ValidUtf8(s)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Bytes from 0x20 up pass through, including the lead and continuation bytes of
                // UTF-8 characters. Other control characters are dropped, except newline, carriage
                // return and tab.
                if (c >= 0x20 || c == '\n' || c == '\r' || c == '\t') out += static_cast<char>(c);
        }
    }
    return out;
}

// A missing or non-finite duration is written as 0.000, so the time attribute is always a number.
std::string seconds(const std::optional<double>& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", d && std::isfinite(*d) ? *d : 0.0);
    return buf;
}

}  // namespace

const char* const RecordReport::kRepairedNote =
    "Some recorded text held bytes that are not UTF-8; each such byte is written as \\xNN (its value in hex).";

// Stops at the first string field of any record that is not valid UTF-8. An empty list gives
// false.
bool RecordReport::hasRepairedText(const std::vector<FlashRecord>& records) {
    for (const auto& r : records)
        for (const auto& f : RecordFields()) {
            FieldValue v = GetField(r, f);
            if (auto s = std::get_if<std::string>(&v); s && !IsValidUtf8(*s)) return true;
        }
    return false;
}

// The extension is compared in lower case, so Report.JSON gives Json. On false, format is left as
// it was.
bool RecordReport::formatFor(const std::string& path, Format& format) {
    std::string ext = lowerText(Utf8FromPath(PathFromUtf8(path).extension()));
    if (ext == ".csv") format = Format::Csv;
    else if (ext == ".json") format = Format::Json;
    else if (ext == ".xml") format = Format::JUnit;
    else return false;
    return true;
}

std::string RecordReport::csvHeader() {
    std::string out;
    for (const auto& f : RecordFields()) {
        if (!out.empty()) out += ',';
        out += f.column;
    }
    // Rows and the header end with CRLF, the line ending CSV readers expect.
    out += "\r\n";
    return out;
}

std::string RecordReport::csvRow(const FlashRecord& r) {
    std::string out;
    bool first = true;
    // Appended piece by piece: GCC 12 at -O3 takes a prepended literal for an overlapping copy.
    for (const auto& f : RecordFields()) {
        if (!first) out += ',';
        out += csvCell(GetField(r, f));
        first = false;
    }
    out += "\r\n";
    return out;
}

std::string RecordReport::jsonObject(const FlashRecord& r) {
    std::string out = "{";
    bool first = true;
    for (const auto& f : RecordFields()) {
        out += (first ? "" : ", ") + JsonQuoted(f.column) + ": " + jsonValue(GetField(r, f));
        first = false;
    }
    return out + "}";
}

std::string RecordReport::junit(const std::vector<FlashRecord>& records) {
    int failures = 0;
    double total = 0;
    // A record whose succeeded() is false counts as a failure. A missing duration adds 0 to the
    // total.
    for (const auto& r : records) {
        if (!r.succeeded()) ++failures;
        total += r.durationSeconds.value_or(0);
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (hasRepairedText(records)) out += "<!-- " + std::string(kRepairedNote) + " -->\n";
    // The same counts go on both testsuites and testsuite. errors and skipped are always 0.
    std::string counts = " tests=\"" + std::to_string(records.size()) + "\" failures=\"" + std::to_string(failures) +
                         "\" errors=\"0\" skipped=\"0\" time=\"" + seconds(total) + "\"";
    out += "<testsuites name=\"vantor\"" + counts + ">\n";
    out += "  <testsuite name=\"vantor flash\"" + counts + ">\n";
    for (const auto& r : records) {
        // A test case is named by its port, or by its record id when the port is empty.
        std::string name = r.port.empty() ? r.recordId : r.port;
        out += "    <testcase classname=\"vantor.flash." + xml(r.model.empty() ? "unknown" : r.model) + "\" name=\"" +
               xml(name) + "\" time=\"" + seconds(r.durationSeconds) + "\">\n";
        if (!r.succeeded()) {
            // The message prefers the error description over the result. The type is the error
            // number when there is one, otherwise the result.
            std::string message = r.errorDescription.empty() ? r.result : r.errorDescription;
            std::string type = r.errorNumber ? std::to_string(*r.errorNumber) : r.result;
            out += "      <failure message=\"" + xml(message) + "\" type=\"" + xml(type) + "\">" + xml(r.result) +
                   (r.errorSource.empty() ? "" : ": " + xml(r.errorSource)) + "</failure>\n";
        }
        out += "      <properties>\n";
        for (const auto& f : RecordFields()) {
            FieldValue v = GetField(r, f);
            // A field with no value is left out of the properties, where the JSON report writes
            // null for it.
            if (std::holds_alternative<std::monostate>(v)) continue;
            out += "        <property name=\"" + std::string(f.column) + "\" value=\"" + xml(FieldText(v)) + "\"/>\n";
        }
        out += "      </properties>\n    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}

std::string RecordReport::text(const std::vector<FlashRecord>& records, Format format) {
    switch (format) {
        case Format::Csv: {
            std::string out = csvHeader();
            for (const auto& r : records) out += csvRow(r);
            return out;
        }
        case Format::Json: {
            std::string out = "[";
            // Each object sits on its own line, indented two spaces. An empty list gives "[]" and
            // a newline.
            for (size_t i = 0; i < records.size(); ++i) out += (i ? ",\n  " : "\n  ") + jsonObject(records[i]);
            return out + (records.empty() ? "]\n" : "\n]\n");
        }
        // Format::JUnit and any other value both land here.
        default: return junit(records);
    }
}

void RecordReport::write(const std::string& path, const std::vector<FlashRecord>& records) {
    Format format;
    if (!formatFor(path, format))
        raise(kHistoryError, "History", "The report " + path + " needs the extension .csv, .json or .xml (JUnit)");
    auto target = PathFromUtf8(path);
    auto temporary = target;
    // The temporary file is the target plus ".part-" and the first 8 hex characters of a new
    // random id, e.g. report.csv.part-3f9a1c07, so two writers never share one.
    temporary += ".part-" + NewRecordId().substr(0, 8);
    {
        // Binary mode stops newline translation, so the CRLF of CSV rows is not turned into CR CR
        // LF on Windows.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text(records, format);
        // The stream is closed before it is checked, so a failure while flushing buffered text is
        // caught too.
        out.close();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temporary, ec);
            raise(kHistoryError, "History", "The report " + path + " cannot be written");
        }
    }
    std::error_code ec;
    // The rename happens only after the whole text is on disk, so the target holds either the old
    // report or the complete new one.
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        raise(kHistoryError, "History", "The report " + path + " cannot be written: " + ec.message());
    }
}

}  // namespace vantor
