// The --json lines byte for byte as programs read them, and read back as the station reads its ports'.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/output/JsonLine.h"
#include "cli/output/JsonWriter.h"
#include "platform/JsonText.h"

namespace vantor::cli {
namespace {

using Fields = std::vector<std::pair<std::string, JsonWriter::Value>>;

TEST(JsonWriter, LinesAreWrittenAsTheyAlwaysWere) {
    struct Case {
        const char* type;
        double t;
        Fields fields;
        const char* line;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"result", 0, {{"command", std::string("flash")}, {"ok", true}, {"exit", 0LL}},
         R"({"type":"result","t":0,"command":"flash","ok":true,"exit":0})"},
        {"event", 12.3456, {{"name", std::string("DownloadProgress")}, {"percent", static_cast<double>(100.0f / 3)}},
         R"({"type":"event","t":12.346,"name":"DownloadProgress","percent":33.3333})"},
        {"event", 0.0004, {{"percent", 100.0}, {"low", 0.0001}, {"tiny", 0.00005}, {"neg", -2.5}},
         R"({"type":"event","t":0,"percent":100,"low":0.0001,"tiny":5e-05,"neg":-2.5})"},
        {"event", 1234.5678, {{"big", 123456.0}, {"rounded", 1.0 / 3}, {"nan", std::nan("")}, {"inf", inf}},
         R"({"type":"event","t":1234.57,"big":123456,"rounded":0.333333,"nan":null,"inf":null})"},
        {"model", 0.5, {{"value", -2147221502LL}, {"off", false}, {"empty", std::string()}},
         R"({"type":"model","t":0.5,"value":-2147221502,"off":false,"empty":""})"},
        // Keys in the order given, as a station passes its ports' lines on.
        {"x", 1, {{"b", 1LL}, {"a", 2LL}, {"port", std::string("/dev/ttyUSB0")}},
         R"({"type":"x","t":1,"b":1,"a":2,"port":"/dev/ttyUSB0"})"},
        {"message", 2, {{"text", std::string("Line 1\r\nq\"uote\\ tab\t \x01 \x1f \x7f caf\xc3\xa9 \xe2\x9c\x93")}},
         "{\"type\":\"message\",\"t\":2,\"text\":\"Line 1\\r\\nq\\\"uote\\\\ tab\\t \\u0001 \\u001f \x7f caf\xc3\xa9 \xe2\x9c\x93\"}"},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonWriter::line(c.type, c.t, c.fields), c.line) << c.line;
}

// A lone 0xe9 with no continuation byte is not UTF-8, so it is written as the four characters
// \xe9, whose backslash is itself escaped in JSON, rather than passed through raw.
TEST(JsonWriter, BytesThatAreNotUtf8AreWrittenAsTheirValue) {
    EXPECT_EQ(JsonWriter::line("message", 1, {{"text", std::string("caf\xe9.mot")}}),
              R"({"type":"message","t":1,"text":"caf\\xe9.mot"})");
}

// Round trip: the text comes back byte for byte, escapes and the two-byte é included, and 3.25 is
// exact in binary and already whole thousandths, so t returns equal.
TEST(JsonWriter, EveryLineReadsBackAsWritten) {
    const Fields fields = {{"text", std::string("a\"b\\c\n\x01 caf\xc3\xa9")}, {"n", 42LL}, {"p", 12.5}, {"ok", true}};
    auto back = JsonLine::parse(JsonWriter::line("event", 3.25, fields));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type(), "event");
    EXPECT_EQ(back->number("t"), 3.25);
    EXPECT_EQ(back->text("text"), std::get<std::string>(fields[0].second));
    EXPECT_EQ(back->number("n"), 42);
    // An integer written from long long is read back as the long long alternative rather than as a
    // double.
    EXPECT_TRUE(std::holds_alternative<long long>(*back->find("n")));
    EXPECT_EQ(back->number("p"), 12.5);
    EXPECT_TRUE(back->flag("ok"));
    // Six fields because the writer puts type and t ahead of the four given, so the first given
    // key lands at index 2.
    ASSERT_EQ(back->fields().size(), 6u);
    EXPECT_EQ(back->fields()[2].first, "text");
}

// Only one flat object whose values are strings, numbers or true/false is accepted, with
// whitespace allowed around tokens; null, arrays, nested objects, trailing commas or text, unknown
// escapes, truncated literals and empty input are all refused.
TEST(JsonLine, OnlyFlatObjectsOfTextNumbersAndFlagsAreRead) {
    struct Case {
        const char* line;
        bool read;
    };
    const Case cases[] = {
        {R"({"type":"event","t":0.1,"percent":10})", true},
        {R"( { "type" : "x" , "u" : "\u00e9\ud83d\ude00" } )", true},
        {R"({})", true},
        {R"({"a":null})", false},
        {R"({"a":[1]})", false},
        {R"({"a":{"b":1}})", false},
        {R"({"a":1,})", false},
        {R"({"a":1} x)", false},
        {R"({"a":1)", false},
        {R"(["a"])", false},
        {R"("a")", false},
        {R"({"a":"\x"})", false},
        {R"({"a":tru})", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonLine::parse(c.line).has_value(), c.read) << c.line;
    auto u = JsonLine::parse(R"({"u":"\u00e9\ud83d\ude00"})");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->text("u"), "\xc3\xa9\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace vantor::cli
