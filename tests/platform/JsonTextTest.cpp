#include "platform/JsonText.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vantor {
namespace {

// The quoting the --json lines, the reports and the history share, byte for byte.
TEST(JsonText, QuotesAsTheLinesAlwaysHad) {
    struct Case {
        std::string text, quoted;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain /dev/ttyUSB0", R"("plain /dev/ttyUSB0")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"Error Number: 8006\r\nnext\tcell", R"("Error Number: 8006\r\nnext\tcell")"},
        {std::string("nul\0one\x01unit\x1f", 13), R"("nul\u0000one\u0001unit\u001f")"},
        {"del\x7f", "\"del\x7f\""},
        {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80\""},
        {"</script>", R"("</script>")"},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonQuoted(c.text), c.quoted) << c.quoted;
}

// Backspace and form feed by their short names, as JSON has them (the old hand-written writer gave
// \u0008 and \u000c: the same text to every parser).
TEST(JsonText, BackspaceAndFormFeedUseTheirShortNames) {
    EXPECT_EQ(JsonQuoted("\b\f"), R"("\b\f")");
}

// A byte that is not part of a UTF-8 character cannot make the line unreadable: what comes out is
// valid JSON, and the valid text around it is kept.
TEST(JsonText, BytesThatAreNotUtf8StillGiveValidJson) {
    for (std::string bad : {std::string("port \xff end"), std::string("cut \xe2\x9c"), std::string("ab \xc0\xaf"),
                            std::string("lone \xed\xa0\x80 surrogate")}) {
        const std::string quoted = JsonQuoted(bad);
        const auto parsed = nlohmann::json::parse(quoted, nullptr, false);
        ASSERT_TRUE(parsed.is_string()) << quoted;
        const std::string back = parsed.get<std::string>();
        EXPECT_EQ(back.substr(0, 3), bad.substr(0, 3)) << quoted;
        EXPECT_NE(back, bad);
    }
}

}  // namespace
}  // namespace vantor
