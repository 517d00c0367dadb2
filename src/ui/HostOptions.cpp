/*
 * Holds the one table of host-window options and the checks for their two numeric text fields. Of
 * looks an option up in the table by its Id. Both parse functions use one reader that accepts
 * digits only and bounds the result. Problem gives the text to show when a parse fails, and
 * FileSummary builds the line shown after Verify.
 */
#include "ui/HostOptions.h"

#include <cctype>
#include <limits>

#include "platform/Error.h"

namespace vantor::ui {

namespace {

std::string trim(const std::string& s) {
    // Only spaces and tabs are trimmed; text that is all blanks becomes empty.
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::optional<int32_t> wholeNumber(const std::string& text, int64_t least, int64_t most) {
    const std::string t = trim(text);
    // Empty or all-blank text is the default, 0.
    if (t.empty()) return 0;
    // More than ten characters is refused before any digit is added up, so n stays far inside
    // int64_t; ten digits reach at most 9999999999.
    if (t.size() > 10) return std::nullopt;
    int64_t n = 0;
    for (char c : t) {
        // A sign, a decimal point or a space between digits refuses the text: "+5", "-1" and "1
        // 000" all give nullopt.
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        n = n * 10 + (c - '0');
    }
    // Bounds are inclusive: "40000" for bytes per write is above 32767 and gives nullopt.
    if (n < least || n > most) return std::nullopt;
    return static_cast<int32_t>(n);
}

}  // namespace

const std::vector<HostOptions::Info>& HostOptions::All() {
    static const std::vector<Info> all = {
        {Id::UserMode, "&User mode (the scanner's own loader)",
         "Flash through the loader already in the scanner instead of uploading the control's boot loader.", true,
         true},
        {Id::InternalMode, "&Internal mode (ask instead of refusing)",
         "A file made for another scanner is offered with a question instead of being refused.", true, true},
        {Id::EraseAll, "&Erase all", "Erase the whole flash memory, not only the part the new software takes.", true,
         true},
        {Id::CoProcessor, "Co-p&rocessor", "The file is for the scanner's coprocessor.", true, false},
        {Id::SaveFile, "&Save a copy of the parsed image",
         "Verify also writes the image it read, for comparing with what the scanner holds.", true, false},
        {Id::BootFile, "B&oot loader:", "A binary boot-loader file to upload instead of the control's own image.",
         false, true},
        {Id::BytesPerWrite, "Bytes per wri&te:",
         "How many bytes go to the scanner in one write; empty or 0 for the family's own.", false, true},
        {Id::BootBaud, "Boot b&aud:", "The baud rate after the boot loader starts; empty or 0 for the family's own.",
         false, true},
    };
    return all;
}

const HostOptions::Info& HostOptions::Of(Id id) {
    for (const Info& i : All())
        if (i.id == id) return i;
    // An Id not in the table reaches raiseSubscript.
    raiseSubscript("HostOptions");
}

std::optional<int32_t> HostOptions::ParseBytesPerWrite(const std::string& text) {
    // The upper bound is int16_t's largest value, 32767, the number Problem quotes.
    return wholeNumber(text, 0, std::numeric_limits<int16_t>::max());
}

std::optional<int32_t> HostOptions::ParseBootBaud(const std::string& text) {
    return wholeNumber(text, 0, 4000000);
}

// Only the two text fields have a message; any other Id gets an empty string.
std::string HostOptions::Problem(Id id) {
    switch (id) {
        case Id::BytesPerWrite: return "Bytes per write is a whole number from 0 (the family's own) to 32767.";
        case Id::BootBaud: return "The boot baud rate is a whole number of bits a second (0 for the family's own), such as 115200.";
        default: return {};
    }
}

std::string HostOptions::FileSummary(const std::string& fileId, const std::string& baseNumber, long size) {
    // An empty file ID shows as "-"; an empty base number is left out of the line altogether.
    std::string s = "File ID: " + (fileId.empty() ? std::string("-") : fileId);
    if (!baseNumber.empty()) s += "   Base number: " + baseNumber;
    s += "   Size: " + std::to_string(size) + " bytes";
    return s;
}

}  // namespace vantor::ui
