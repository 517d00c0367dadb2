/*
 * Checks the shared option table and the command-line parser that feed both host windows. One test
 * checks that option mnemonics never clash with the windows' own keys, one that the number fields
 * parse whole numbers in range, and one that the file summary text is laid out as expected. The
 * Prefill tests check that `--name value` and `--name=value` both work and that bad input gives an
 * exact error message rather than a guess.
 */
#include "ui/HostOptions.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "ui/Prefill.h"

namespace vantor::ui {
namespace {

using Id = HostOptions::Id;

TEST(HostOptionsTest, EveryOptionHasItsOwnMnemonicAndSaysWhatItDoes) {
    // Collects every mnemonic key, lower-cased, so a clash between two options, or between an
    // option and a window's fixed control, shows up as a failed insert.
    std::set<char> keys;
    // The windows' own: Verify, Flash, Cancel, Port, Refresh, Model, File and its Browse, the boot
    // file's Browse.
    for (char reserved : {'v', 'f', 'c', 'p', 'h', 'm', 'l', 'b', 'w'}) keys.insert(reserved);
    // Eight options are expected; a new option must also get a mnemonic that is not yet taken.
    EXPECT_EQ(HostOptions::All().size(), 8u);
    for (const HostOptions::Info& o : HostOptions::All()) {
        std::string caption = o.caption;
        auto amp = caption.find('&');
        ASSERT_NE(amp, std::string::npos) << caption;
        // Takes the character after '&' and lower-cases it, because Alt+V and Alt+v are the same
        // key.
        char key = static_cast<char>(std::tolower(static_cast<unsigned char>(caption[amp + 1])));
        // `insert().second` is false when the key is already in the set, so a duplicate mnemonic
        // fails here and names its caption.
        EXPECT_TRUE(keys.insert(key).second) << caption;
        // A tip of more than 20 characters is taken as one that explains something, not just
        // repeats the caption.
        EXPECT_GT(std::string(o.tip).size(), 20u) << caption;
        // `Of(id)` must return the very entry that `All()` holds, not a copy, so looking up by id
        // and walking the table always agree.
        EXPECT_EQ(&HostOptions::Of(o.id), &o);
    }
    EXPECT_TRUE(HostOptions::Of(Id::EraseAll).flashControlOnly);
    EXPECT_FALSE(HostOptions::Of(Id::CoProcessor).flashControlOnly);
    EXPECT_FALSE(HostOptions::Of(Id::BootBaud).checkBox);
}

// An empty or blank field parses to 0, which means the model family's own default. Bytes per write
// stops at 32767 while boot baud goes higher. Signs, suffixes and overflowing numbers are rejected
// by both. Surrounding spaces are allowed.
TEST(HostOptionsTest, NumberFieldsTakeWholeNumbersInRangeAndEmptyIsTheFamilysOwn) {
    struct Case {
        const char* text;
        std::optional<int32_t> bytes, baud;
    } cases[] = {{"", 0, 0},           {"  ", 0, 0},
                 {"64", 64, 64},       {" 115200 ", std::nullopt, 115200},
                 {"32767", 32767, 32767}, {"32768", std::nullopt, 32768},
                 {"-1", std::nullopt, std::nullopt}, {"12k", std::nullopt, std::nullopt},
                 {"99999999999", std::nullopt, std::nullopt}, {"4000001", std::nullopt, std::nullopt}};
    for (const Case& c : cases) {
        EXPECT_EQ(HostOptions::ParseBytesPerWrite(c.text), c.bytes) << '"' << c.text << '"';
        EXPECT_EQ(HostOptions::ParseBootBaud(c.text), c.baud) << '"' << c.text << '"';
    }
    // The problem messages quote the limits, so a user who is refused can see what is allowed.
    EXPECT_NE(HostOptions::Problem(Id::BytesPerWrite).find("32767"), std::string::npos);
    EXPECT_NE(HostOptions::Problem(Id::BootBaud).find("115200"), std::string::npos);
}

TEST(HostOptionsTest, TheFileSummaryNamesIdBaseNumberAndSize) {
    // Three spaces separate the parts. Example: id "KE-0042", base "BN7" and size 16384 give all
    // three parts.
    EXPECT_EQ(HostOptions::FileSummary("KE-0042", "BN7", 16384), "File ID: KE-0042   Base number: BN7   Size: 16384 bytes");
    // An empty file ID is shown as "-", and an empty base number drops that part completely.
    EXPECT_EQ(HostOptions::FileSummary("", "", 0), "File ID: -   Size: 0 bytes");
}

TEST(PrefillTest, PortModelAndFileInBothSpellings) {
    // Mixes both spellings in one call. The file path keeps its spaces and backslashes, and
    // "kestrel" matches the model name in any case and gives value 1.
    Prefill p = Prefill::Parse({"--port", "3", "--model=kestrel", "--file", "C:\\fw\\a b.mot", "--simulate"});
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.port, "3");
    EXPECT_EQ(p.model, 1);
    EXPECT_EQ(p.file, "C:\\fw\\a b.mot");
    EXPECT_TRUE(p.simulate);
    Prefill s = Prefill::Parse({"--model", "SiLabs", "--port=COM12"});
    // "SiLabs" gives -1, which stands for the coprocessor choice rather than a scanner model. An
    // option that was never given leaves its field empty.
    EXPECT_EQ(s.model, -1);
    EXPECT_EQ(s.port, "COM12");
    EXPECT_FALSE(s.file.has_value());
}

// Each mistake produces one exact message. "--file=" counts as a missing value, and a bare file
// name is refused rather than taken as the file.
TEST(PrefillTest, MistakesAreReportedNotGuessed) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"--port"}, "--port needs a value"},
        {{"--file="}, "--file needs a value"},
        {{"--model", "Nightingale"}, "unknown model \"Nightingale\" (a name or number from the model list, or SiLabs)"},
        {{"--speed", "9600"}, "unknown argument \"--speed\""},
        {{"firmware.mot"}, "unknown argument \"firmware.mot\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Prefill::Parse(c.args).error, c.error) << c.args[0];
    // `--help` and `--version` set flags instead of producing an error, so the caller can print
    // and exit.
    EXPECT_TRUE(Prefill::Parse({"--help"}).help);
    EXPECT_TRUE(Prefill::Parse({"--version"}).version);
    EXPECT_NE(std::string(Prefill::Usage()).find("--model"), std::string::npos);
}

}  // namespace
}  // namespace vantor::ui
