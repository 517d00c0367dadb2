/*
 * Tests that TextLineReader cuts a file into the same lines as the plain splitter expectedLines,
 * comparing each line's text, its line end and its start offset, and that clsObjFile, which reads
 * its file line by line, finds the part number wherever it lies. Inputs are written into a
 * ScratchDir; readLines opens each one, drains the reader and copies every line out. The fixed
 * cases put line ends at and around the reader's kChunk boundary, and the random texts come from a
 * fixed seed so that a failing round repeats.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "files/TextLineReader.h"
#include "files/clsObjFile.h"
#include "platform/Error.h"
#include "support/IntelHex.h"
#include "support/ScratchDir.h"

using namespace vantor;
using vantor::testing::IntelHex;
using vantor::testing::ScratchDir;

namespace {

// start is the offset of the line's first byte in the file; end holds the line-end characters and
// is empty for a last line that has none.
struct Line {
    std::string text;
    std::string end;
    int64_t start;
    bool operator==(const Line&) const = default;
};

// Prints sizes and the offset rather than the text, so a failure on a line longer than the buffer
// stays readable.
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << "{" << l.text.size() << " chars at " << l.start << ", end of " << l.end.size() << "}";
}

// What the lines of a text are, split the plain way: CR LF, LF or CR end a line, and a line end at
// the very end opens no further line.
std::vector<Line> expectedLines(const std::string& text) {
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back({text.substr(start), "", static_cast<int64_t>(start)});
            break;
        }
        // CR LF is one end of two characters, a lone CR or LF one character; "a\r\nb" gives {"a",
        // "\r\n", 0} and {"b", "", 3}.
        size_t endLength = text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        lines.push_back({text.substr(start, end - start), text.substr(end, endLength), static_cast<int64_t>(start)});
        start = end + endLength;
    }
    return lines;
}

std::vector<Line> readLines(const std::string& path) {
    // The fclose deleter closes the file on every way out of the function; the reader only borrows
    // the pointer.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    TextLineReader reader(file.get(), "test", path);
    std::vector<Line> lines;
    std::string_view line;
    while (reader.next(line)) lines.push_back({std::string(line), std::string(reader.lineEnd()), reader.lineStart()});
    return lines;
}

TEST(TextLineReader, SplitsAtEveryKindOfLineEndWhereverTheBufferBreaks) {
    const size_t chunk = TextLineReader::kChunk;
    ScratchDir dir;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"no line end", "S1"},
        {"ends in each way", "a\r\nb\nc\rd\r\n"},
        {"empty lines", "\n\n\r\r\n\r\nx"},
        {"CR LF across the buffer's end", std::string(chunk - 1, 'a') + "\r\nnext\r\n"},
        {"CR as the buffer's last byte, no LF", std::string(chunk - 1, 'a') + "\rnext"},
        {"CR as the file's last byte", std::string(chunk - 1, 'a') + "\r"},
        {"a line longer than the buffer", "x\n" + std::string(3 * chunk + 17, 'L') + "\r\ny"},
        {"only CR line ends", [] {
             std::string t;
             for (int i = 0; i < 30000; ++i) t += "S10300FC\r";
             return t;
         }()},
    };
    for (const auto& [name, text] : cases) {
        std::string path = dir.write("t.txt", text);
        EXPECT_EQ(readLines(path), expectedLines(text)) << name;
    }
}

TEST(TextLineReader, RandomTextsReadAsTheirPlainSplit) {
    std::mt19937 rng(11);
    ScratchDir dir;
    const char alphabet[] = {'a', 'b', '\r', '\n'};
    for (int round = 0; round < 20; ++round) {
        // The length runs from 0 to 3 * kChunk - 1, so some texts cross two buffer boundaries.
        std::string text(rng() % (3 * TextLineReader::kChunk), ' ');
        // One draw in eight picks from all four characters, otherwise only 'a' or 'b', so about
        // one character in sixteen is a CR or an LF.
        for (auto& c : text) c = alphabet[rng() % (rng() % 8 == 0 ? 4 : 2)];
        EXPECT_EQ(readLines(dir.write("r.txt", text)), expectedLines(text)) << "round " << round;
    }
}

// The paged object file is read line by line in two passes: the part number after "*PN " may sit
// anywhere, also far behind the firmware and across a line end.
TEST(TextLineReader, ThePagedObjectFileFindsItsPartNumberAnywhere) {
    ScratchDir dir;
    // The firmware holds one data byte, 0x21, so every case expects Id "0021" whatever text
    // follows it.
    std::string firmware = IntelHex::segment(0x4000) + IntelHex::data(0x70, Bytes{0x21}) + IntelHex::segment(0x5000);
    std::string filler;
    // 5000 filler lines put the part number far behind the firmware.
    for (int i = 0; i < 5000; ++i) filler += "; padding line that is not read\r\n";
    // The cases show that the name runs across a CR LF to the text's end, that an extra leading
    // '*' still matches, and that "*PN" with nothing after it gives an empty name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {firmware + filler + "*PN 123456 x\r\n", "123456"},
        {firmware + "*PN 12\r\n34", "12\r\n34"},
        {firmware + "**PN ABC", "ABC"},
        {firmware + "*PN", ""},
    };
    for (const auto& [text, name] : cases) {
        clsObjFile file;
        file.Verify(dir.write("p.hex", text), false);
        EXPECT_EQ(file.Name(), name);
        EXPECT_EQ(file.Id(), "0021");
    }
}

}  // namespace
