#pragma once
#include <string>
#include <vector>

#include "history/FlashRecord.h"

namespace vantor {

// Records written for other programs: CSV (a header of the column names, then one row each), JSON
// (an array of objects, null for what is not known) and JUnit XML (one test case per flash, the
// form test stations and CI servers already read).
class RecordReport {
public:
    enum class Format { Csv, Json, JUnit };

    // The format a file name asks for by its extension (.csv, .json, .xml); false for any other.
    static bool formatFor(const std::string& path, Format& format);
    static std::string text(const std::vector<FlashRecord>& records, Format format);
    // Writes the report to a temporary file beside `path` and renames it over, so a reader never
    // sees half a report; raises a vantor::Error naming the file when it cannot.
    static void write(const std::string& path, const std::vector<FlashRecord>& records);

    static std::string csvHeader();
    static std::string csvRow(const FlashRecord& record);
    // One record as a JSON object on one line.
    static std::string jsonObject(const FlashRecord& record);
    static std::string junit(const std::vector<FlashRecord>& records);

    // Every report is valid UTF-8: a byte of recorded text that is not part of a UTF-8 character
    // (a Latin-1 file name, a scanner's stray answer) is written as the text \xNN. Whether any
    // record needs that, and the note that says so (in the JUnit file itself, and on stderr by the
    // command that writes a report).
    static bool hasRepairedText(const std::vector<FlashRecord>& records);
    static const char* const kRepairedNote;
};

}  // namespace vantor
