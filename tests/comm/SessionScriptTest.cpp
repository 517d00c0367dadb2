// Sessions in umockdev's script format: the escapes, the reading of a file, and the writing of a
// dialogue as it happens (on the virtual clock, so the pauses are exact).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "comm/SessionRecorder.h"
#include "comm/SessionScript.h"
#include "platform/Error.h"
#include "support/VirtualTime.h"

namespace vantor {
namespace {

using Kind = SessionScript::Line::Kind;

// Reads text through an in-memory stream under the name "s.script", so an error description can be
// checked for that name plus a line number.
SessionScript parse(const std::string& text) {
    std::istringstream in(text);
    return SessionScript::parse(in, "s.script");
}

// Each case is checked both ways: encode must give exactly the text, and decode must give back the
// bytes. Bytes 0x00 to 0x1F become a caret followed by the byte plus 0x40 (0x0A gives "^J"). A
// caret itself becomes "^`". Every other byte, including 0x7F and those from 0x80 up, is written
// as it is.
TEST(SessionScriptEscapes, AreUmockdevsAndRoundTripEveryByte) {
    struct Case {
        Bytes bytes;
        std::string text;
    };
    const Case cases[] = {
        {{0x00, 0x01, 0x0A, 0x1B, 0x1F}, "^@^A^J^[^_"},
        {{'^'}, "^`"},
        {{' ', 'A', '`', 0x7F}, " A`\x7F"},
        {{0x80, 0xFF}, "\x80\xFF"},
        {{0x11, '^', 0x13}, "^Q^`^S"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SessionScript::encode(c.bytes), c.text);
        EXPECT_EQ(SessionScript::decode(c.text, "t"), c.bytes);
    }
    // Every byte value goes through encode. The text must hold no newline and no carriage return,
    // because a session line ends at a newline. Decode must then restore all 256 bytes in order.
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    std::string text = SessionScript::encode(all);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(SessionScript::decode(text, "t"), all);
}

// A trailing caret has no byte after it. Decode must raise error 380 and put the place string it
// was given into the description.
TEST(SessionScriptEscapes, AnEscapeCutShortIsRefusedNamingThePlace) {
    try {
        SessionScript::decode("AB^", "s.script line 7");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 380);
        EXPECT_NE(e.description.find("s.script line 7"), std::string::npos) << e.description;
    }
}

// Of these 11 lines, 7 are kept. "d" lines, blank lines and plain "#" comments are dropped. A "#
// vantor:" comment becomes a Note with its text and its 1-based source line (3 here). A "Q" line
// ends reading, so "w 0 never" is not taken.
TEST(SessionScriptReading, TakesOperationsNotesAndUmockdevsOwnLines) {
    SessionScript s = parse(
        "d 0 /dev/ttyUSB0\n"
        "# a comment for people\n"
        "# vantor: model Kestrel\n"
        "w 0 FLASH\n"
        "\n"
        "r 1510 ^Q\n"
        "w 3  x^@\n"
        "f 5 -\n"
        "r 0 \n"
        "Q\n"
        "w 0 never\n");
    const auto& l = s.lines();
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[0].kind, Kind::Note);
    EXPECT_EQ(l[0].note, "model Kestrel");
    EXPECT_EQ(l[0].number, 3);
    EXPECT_EQ(l[1].kind, Kind::Write);
    EXPECT_EQ(l[1].data, toBytes("FLASH"));
    EXPECT_EQ(l[2].kind, Kind::Read);
    EXPECT_EQ(l[2].ms, 1510);
    EXPECT_EQ(l[2].data, Bytes{0x11});
    EXPECT_EQ(l[2].number, 6);
    // A space after the pause's separator is data: umockdev-record writes a leading space so.
    EXPECT_EQ(l[3].data, (Bytes{' ', 'x', 0x00}));
    // An "f" line is a Fuzz whose note keeps only its number, "5", and not the "-".
    EXPECT_EQ(l[4].kind, Kind::Fuzz);
    EXPECT_EQ(l[4].note, "5");
    // "r 0 " with nothing after the separator space is a Read of zero bytes.
    EXPECT_EQ(l[5].kind, Kind::Read);
    EXPECT_TRUE(l[5].data.empty());
    EXPECT_EQ(l[6].kind, Kind::Stop);
    // header finds a Note by its first word and returns the rest. A key with no such note gives an
    // empty string, even when it is a prefix of one: "mode" does not match "model".
    EXPECT_EQ(s.header("model"), "Kestrel");
    EXPECT_EQ(s.header("mode"), "");
}

TEST(SessionScriptReading, RefusesWhatIsNoSessionNamingTheLine) {
    for (const char* text : {"x 0 A\n", "w A\n", "w 12A\n", "r\n", "w 1234567890 A\n"}) {
        try {
            parse(std::string("# vantor: model Kestrel\n") + text);
            FAIL() << "accepted: " << text;
        } catch (const Error& e) {
            EXPECT_EQ(e.number, 380) << text;
            EXPECT_NE(e.description.find("s.script line 2"), std::string::npos) << e.description;
        }
    }
}

// A path that cannot be opened raises 53, not 380, so a missing file is told apart from a
// malformed one.
TEST(SessionScriptReading, AMissingFileIsFileNotFound) {
    try {
        SessionScript::load("/nonexistent/session.script");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 53);
    }
}

// The recorder owns its ostringstream, and out keeps a raw pointer to it. text() flushes first,
// because writes close in time are merged, so the last operation is only certain to be in the
// stream after flush.
class SessionRecording : public testing::VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        auto stream = std::make_unique<std::ostringstream>();
        out = stream.get();
        recorder = std::make_unique<SessionRecorder>(std::move(stream));
    }
    std::string text() {
        recorder->flush();
        return out->str();
    }
    std::ostringstream* out = nullptr;
    std::unique_ptr<SessionRecorder> recorder;
};

// Trace: "FL" and "ASH", 9 ms apart, merge into "w 0 FLASH". The read comes 1510 ms after the
// write, but its pause ends at the last look, 1500 ms. The second read had no look before it, so
// it shows 0 although 11 ms passed. The write after the note shows 100.
TEST_F(SessionRecording, MergesWithinTenMillisecondsAndTimesAnAnswerToTheLastLookThatFoundNothing) {
    recorder->wrote(toBytes("FL"));
    clock.sleepMs(9);
    recorder->wrote(toBytes("ASH"));
    clock.sleepMs(1500);
    recorder->looked();  // nothing yet: the answer came after this
    clock.sleepMs(10);
    recorder->read({0x11});
    clock.sleepMs(11);
    recorder->read({0x11});  // read without a look before it: it may have been there at once
    recorder->note("settings 38400,N,8,1");
    clock.sleepMs(100);
    recorder->wrote({'I'});
    // The same step given twice in a row is written once.
    recorder->step("Erasing old software");
    recorder->step("Erasing old software");
    EXPECT_EQ(text(),
              "w 0 FLASH\n"
              "r 1500 ^Q\n"
              "r 0 ^Q\n"
              "# vantor: settings 38400,N,8,1\n"
              "w 100 I\n"
              "# vantor: step Erasing old software\n");
}

// The run is 2·kWrapBytes+10 bytes long, with spaces where the second piece would begin. It splits
// into three "w 0" lines. A piece may run up to two bytes past kWrapBytes so that no piece starts
// with a space. The joined pieces must give back the run.
TEST_F(SessionRecording, ALongRunWrapsAndNoContinuationBeginsWithASpace) {
    Bytes run(SessionScript::kWrapBytes * 2 + 10, 'a');
    run[SessionScript::kWrapBytes] = ' ';
    run[SessionScript::kWrapBytes + 1] = ' ';
    recorder->wrote(run);
    std::string t = text();
    std::istringstream lines(t);
    std::string line;
    Bytes joined;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_EQ(line.compare(0, 4, "w 0 "), 0) << line;
        EXPECT_NE(line[4], ' ') << "line " << count;
        Bytes part = SessionScript::decode(line.substr(4), "t");
        EXPECT_LE(part.size(), SessionScript::kWrapBytes + 2);
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(count, 3);
    EXPECT_EQ(joined, run);
    EXPECT_EQ(recorder->linesLedBySpace(), 0);
}

// Data that itself starts with a space gives a double space after the pause. The line is written
// unchanged and counted in linesLedBySpace.
TEST_F(SessionRecording, AnOperationThatBeginsWithASpaceIsCounted) {
    recorder->wrote({'A'});
    recorder->read({' ', 'B'});
    EXPECT_EQ(text(), "w 0 A\nr 0  B\n");
    EXPECT_EQ(recorder->linesLedBySpace(), 1);
}

// Note, write and read parse back as three lines with the same bytes. The read's pause is 25, the
// time of the look, not the 28 ms until the read.
TEST_F(SessionRecording, WhatItWritesReadsBackAsTheSameDialogue) {
    Bytes wrote = {0x00, '^', 0x7F, 0xFF, 0x13};
    Bytes read = {0x11, 0x0D, 0x0A};
    recorder->note("model Kestrel");
    recorder->wrote(wrote);
    clock.sleepMs(25);
    recorder->looked();
    clock.sleepMs(3);
    recorder->read(read);
    SessionScript back = parse(text());
    ASSERT_EQ(back.lines().size(), 3u);
    EXPECT_EQ(back.header("model"), "Kestrel");
    EXPECT_EQ(back.lines()[1].data, wrote);
    EXPECT_EQ(back.lines()[2].data, read);
    EXPECT_EQ(back.lines()[2].ms, 25);
}

}  // namespace
}  // namespace vantor
