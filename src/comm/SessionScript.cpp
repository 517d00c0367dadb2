/*
 * parse reads a stream line by line into Line entries. It skips blank lines, plain comments and
 * 'd' lines, and stops at 'Q'. Anything else it cannot read raises 380 naming the file and line
 * number. encode and decode are the byte escaping shared with the recorder, and header searches
 * the parsed notes.
 */
#include "comm/SessionScript.h"

#include <fstream>

#include "platform/Error.h"
#include "platform/Utf8Path.h"

namespace vantor {

namespace {

const char* kSessionScriptSource = "SessionScript";
const std::string kNotePrefix = "# vantor: ";

[[noreturn]] void refuseScript(const std::string& where, const std::string& why) {
    raise(380, kSessionScriptSource, where + ": " + why);
}

// "w 12 data": the operation letter, one space, the pause, one space, the data as it stands. A
// leading space in the data is data (umockdev-record writes it so).
void readOperation(const std::string& text, const std::string& where, SessionScript::Line& line) {
    // digits marks the first non-digit after the pause. For "w 12 ab", digits is 4, the pause is
    // "12" and the data is "ab". For "w x", digits is 2, meaning there is no pause, so the line is
    // refused. For "w 5", digits is npos and the data is empty.
    size_t digits = text.size() > 2 ? text.find_first_not_of("0123456789", 2) : std::string::npos;
    if (text.size() < 3 || text[1] != ' ' || digits == 2)
        refuseScript(where, "expected '" + std::string(1, text[0]) + " <ms> <data>'");
    std::string ms = text.substr(2, (digits == std::string::npos ? text.size() : digits) - 2);
    // Capping the pause at nine digits keeps std::stol within a 32-bit long (999999999 fits).
    if (ms.size() > 9) refuseScript(where, "the pause " + ms + " ms is out of range");
    line.ms = std::stol(ms);
    std::string data = digits == std::string::npos ? "" : text.substr(digits);
    if (!data.empty() && data[0] != ' ') refuseScript(where, "expected a space after the pause");
    // Only the one separating space is dropped; any further leading spaces stay as data.
    if (!data.empty()) data.erase(0, 1);
    // A Fuzz line's number is its percentage, which is kept as text in note and has no data to
    // decode.
    if (line.kind == SessionScript::Line::Kind::Fuzz) line.note = std::to_string(line.ms);
    else line.data = SessionScript::decode(data, where);
}

}  // namespace

std::string SessionScript::encode(const Bytes& data) {
    std::string out;
    out.reserve(data.size() + data.size() / 4);
    for (uint8_t b : data) {
        if (b < 32) {
            out += '^';
            // A control byte becomes '^' followed by the byte plus 64, so 0x0D becomes "^M". Bytes
            // of 128 and above pass through unchanged.
            out += static_cast<char>(b + 64);
        } else if (b == '^') {
            out += "^`";
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

Bytes SessionScript::decode(const std::string& text, const std::string& where) {
    Bytes out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c != '^') {
            out.push_back(c);
            continue;
        }
        if (++i == text.size()) refuseScript(where, "the data ends in the middle of an escape ('^')");
        uint8_t e = static_cast<uint8_t>(text[i]);
        // Any character after '^' other than '`' decodes as that character minus 64, so "^J" gives
        // 10.
        out.push_back(e == '`' ? '^' : static_cast<uint8_t>(e - 64));
    }
    return out;
}

SessionScript SessionScript::parse(std::istream& in, const std::string& name) {
    SessionScript script;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        const std::string where = name + " line " + std::to_string(number);
        if (text.empty()) continue;
        Line line;
        line.number = number;
        switch (text[0]) {
            case '#':
                // '#' lines without the note prefix are for people and are dropped.
                if (text.compare(0, kNotePrefix.size(), kNotePrefix) != 0) continue;
                line.kind = Line::Kind::Note;
                line.note = text.substr(kNotePrefix.size());
                break;
            case 'd':  // the device the recording was made on: nothing to replay
                continue;
            case 'Q':
                // 'Q' ends the script, and nothing after it is read.
                line.kind = Line::Kind::Stop;
                script.lines_.push_back(line);
                return script;
            case 'w':
                line.kind = Line::Kind::Write;
                readOperation(text, where, line);
                break;
            case 'r':
                line.kind = Line::Kind::Read;
                readOperation(text, where, line);
                break;
            case 'f':
                line.kind = Line::Kind::Fuzz;
                // The fuzz line is cut at the first space after the pause, so whatever follows
                // never reaches readOperation.
                readOperation(text.substr(0, text.find(' ', 2)), where, line);
                break;
            default:
                refuseScript(where, "unknown operation '" + text.substr(0, 1) + "'");
        }
        script.lines_.push_back(std::move(line));
    }
    return script;
}

SessionScript SessionScript::load(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) raiseFileNotFound(path, kSessionScriptSource);
    return parse(in, path);
}

std::string SessionScript::header(const std::string& key) const {
    for (const auto& line : lines_) {
        if (line.kind != Line::Kind::Note) continue;
        // The key must be followed by a space. For a note "baud 9600", key "baud" yields "9600",
        // while key "bau" does not match. The first match wins.
        if (line.note.compare(0, key.size(), key) == 0 && line.note.size() > key.size() && line.note[key.size()] == ' ')
            return line.note.substr(key.size() + 1);
    }
    return "";
}

}  // namespace vantor
