// The record's small parts: addresses shown without their password, UTC times, record ids, the
// reports' escaping, and a server that cannot be reached.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "history/RecordId.h"
#include "history/RecordReport.h"
#include "history/ServerAddress.h"
#include "history/ServerHistory.h"
#include "history/UtcTime.h"
#include "platform/Utf8Text.h"
#include "support/ErrorAssert.h"
#include "support/ScratchDir.h"

namespace vantor {
namespace {

TEST(ServerAddress, ThePasswordIsTakenOutWhereverItStands) {
    struct Case {
        const char* url;
        const char* shown;
    } cases[] = {
        {"postgresql://line7:s3cret@db.example/records", "postgresql://line7@db.example/records"},
        {"postgres://line7@db.example/records", "postgres://line7@db.example/records"},
        {"postgresql://line7:p%40ss@db/records?sslmode=require", "postgresql://line7@db/records?sslmode=require"},
        {"postgresql:///records?host=/run/pg&password=s3cret&user=u", "postgresql:///records?host=/run/pg&user=u"},
        {"postgresql:///records?password=s3cret", "postgresql:///records"},
        {"postgresql://[::1]:5432/records", "postgresql://[::1]:5432/records"},
        {"POSTGRESQL://a:b@h/d", "POSTGRESQL://a@h/d"},
        // The user part runs to an '@' before any '/', as libpq reads it: a '?' or '&' in a password
        // is still the password's, not the start of the parameters; an '@' left unencoded in a
        // password shows none of it.
        {"postgresql://line7:pa?ss@db/records", "postgresql://line7@db/records"},
        {"postgresql://line7:a?b&password=c@db/records?sslmode=require", "postgresql://line7@db/records?sslmode=require"},
        {"postgresql://line7:?@/records?host=/run/pg", "postgresql://line7@/records?host=/run/pg"},
        {"postgresql://line7:p@ss@db/records", "postgresql://line7@db/records"},
        // A parameter's name is percent-decoded by libpq as its value is.
        {"postgresql:///records?pass%77ord=s3cret&user=u", "postgresql:///records?user=u"},
        // An '@' after the path is not the user part's end.
        {"postgresql://db/records?application_name=a@b", "postgresql://db/records?application_name=a@b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServerAddress::withoutPassword(c.url), c.shown) << c.url;
        EXPECT_EQ(ServerAddress::hasPassword(c.url), std::string(c.url) != c.shown) << c.url;
        EXPECT_TRUE(ServerAddress::isServer(c.url));
    }
    EXPECT_FALSE(ServerAddress::isServer("/var/lib/records.db"));
    EXPECT_FALSE(ServerAddress::isServer("C:\\records\\postgresql.db"));
}

TEST(UtcTime, TextSortsLikeTimeAndDatesAreCheckedBeforeTheyReachAQuery) {
    using namespace std::chrono;
    sys_days day = year{2026} / December / 13;
    EXPECT_EQ(UtcText(day + hours{15} + minutes{4} + seconds{5} + milliseconds{123}), "2026-12-13T15:04:05.123Z");
    EXPECT_EQ(UtcText(sys_days{year{1999} / January / 1}), "1999-01-01T00:00:00.000Z");
    struct Case {
        const char* text;
        const char* normal;  // nullptr: refused
    } cases[] = {
        {"2026-12-13", "2026-12-13"},
        {"2026-12-13T09:30", "2026-12-13T09:30"},
        {"2026-12-13 09:30:15", "2026-12-13T09:30:15"},
        {"2026-12-13T09:30:15.250Z", "2026-12-13T09:30:15.250"},
        {"2026-13-01", nullptr},
        {"2026-12-1", nullptr},
        {"13.12.2026", nullptr},
        {"2026-12-13T9:30", nullptr},
        {"2026-12-13' OR '1'='1", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        std::string normal;
        bool ok = ParseUtcPrefix(c.text, normal);
        EXPECT_EQ(ok, c.normal != nullptr) << c.text;
        // A text taken that should have been refused has no normal form to compare with.
        if (ok && c.normal) {
            EXPECT_EQ(normal, c.normal) << c.text;
        }
    }
}

TEST(UtcTime, OnlyDaysTheCalendarHasAreDates) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"2024-02-29", true},   // a leap year
        {"2000-02-29", true},   // a century divisible by 400 is a leap year
        {"2026-01-31", true},
        {"2026-04-30", true},
        {"2026-12-31T23:59", true},
        {"2026-02-28T10:00:00", true},
        {"2026-02-30", false},
        {"2025-02-29", false},  // not a leap year
        {"1900-02-29", false},  // a century not divisible by 400 is not
        {"2026-04-31", false},
        {"2026-06-31T08:00", false},
        {"2026-02-29 10:00:00.000Z", false},
        {"2026-00-10", false},
        {"2026-06-00", false},
        {"2026-01-32", false},
    };
    for (const auto& c : cases) {
        std::string normal;
        bool ok = ParseUtcPrefix(c.text, normal);
        EXPECT_EQ(ok, c.valid) << c.text;
    }
}

TEST(RecordId, IdsAreVersionFourUuidsAndNeverRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        std::string id = NewRecordId();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
}

TEST(RecordReport, CsvQuotesWhatNeedsItAndKeepsFormulasText) {
    FlashRecord r;
    r.recordId = "id-1";
    r.filePath = "/fw/a,b \"new\".mot";
    r.errorDescription = "=HYPERLINK(\"http://x\")";
    r.result = "failed";
    r.errorNumber = -5;
    std::string row = RecordReport::csvRow(r);
    EXPECT_NE(row.find(",\"/fw/a,b \"\"new\"\".mot\","), std::string::npos) << row;
    EXPECT_NE(row.find(",\"'=HYPERLINK(\"\"http://x\"\")\","), std::string::npos) << row;
    EXPECT_NE(row.find(",-5,"), std::string::npos) << row;  // numbers stay numbers
    EXPECT_EQ(row.substr(row.size() - 2), "\r\n");
}

TEST(RecordReport, JsonAndXmlEscapeEveryCharacterTheirParsersWouldTripOn) {
    FlashRecord r;
    r.recordId = "id-2";
    r.port = "COM3";
    r.result = "failed";
    r.errorDescription = std::string("line1\r\nline2 \"q\" \\ <&> \x01 end");
    std::string json = RecordReport::jsonObject(r);
    EXPECT_NE(json.find("\"line1\\r\\nline2 \\\"q\\\" \\\\ <&> \\u0001 end\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"scanner_id\": null"), std::string::npos);
    std::string xml = RecordReport::junit({r});
    EXPECT_NE(xml.find("message=\"line1\r\nline2 &quot;q&quot; \\ &lt;&amp;&gt;  end\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("tests=\"1\" failures=\"1\""), std::string::npos) << xml;
    RecordReport::Format f;
    EXPECT_TRUE(RecordReport::formatFor("out/REPORT.XML", f));
    EXPECT_EQ(f, RecordReport::Format::JUnit);
    EXPECT_FALSE(RecordReport::formatFor("report.txt", f));
}

// Recorded text is bytes (a Latin-1 file name, a scanner's stray answer); every report is UTF-8 all
// the same, each stray byte written as \xNN, and says so.
TEST(RecordReport, BytesThatAreNotUtf8AreWrittenAsTheirHexAndTheReportSaysSo) {
    struct Case {
        std::string text, written;
    } cases[] = {
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa6", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa6"},  // é € 📦 stay
        {"caf\xe9.mot", "caf\\xe9.mot"},                  // Latin-1
        {"cut \xc3", "cut \\xc3"},                         // a character cut short
        {"\xc0\xaf over-long", "\\xc0\\xaf over-long"},      // an over-long '/'
        {"\xed\xa0\x80 surrogate", "\\xed\\xa0\\x80 surrogate"},
        {"\xf4\x90\x80\x80 past", "\\xf4\\x90\\x80\\x80 past"},  // past U+10FFFF
        {"\x80\xbf stray", "\\x80\\xbf stray"},
    };
    for (const auto& c : cases) {
        bool repaired = false;
        EXPECT_EQ(ValidUtf8(c.text, &repaired), c.written) << c.text;
        EXPECT_EQ(repaired, c.text != c.written) << c.text;
        EXPECT_EQ(IsValidUtf8(c.text), c.text == c.written) << c.text;
    }
    FlashRecord r;
    r.recordId = "id-3";
    r.port = "/dev/ttyUSB0";
    r.result = "failed";
    r.filePath = "/fw/caf\xe9.mot";
    r.errorDescription = "answer \xff\xfe";
    ASSERT_TRUE(RecordReport::hasRepairedText({r}));
    for (auto format : {RecordReport::Format::Csv, RecordReport::Format::Json, RecordReport::Format::JUnit}) {
        std::string text = RecordReport::text({r}, format);
        EXPECT_TRUE(IsValidUtf8(text)) << text;
        // JSON escapes the backslash itself.
        std::string name = format == RecordReport::Format::Json ? "caf\\\\xe9.mot" : "caf\\xe9.mot";
        EXPECT_NE(text.find(name), std::string::npos) << text;
    }
    EXPECT_NE(RecordReport::jsonObject(r).find("\"answer \\\\xff\\\\xfe\""), std::string::npos) << RecordReport::jsonObject(r);
    EXPECT_NE(RecordReport::junit({r}).find(std::string("<!-- ") + RecordReport::kRepairedNote + " -->"), std::string::npos);
    r.filePath = "/fw/app.mot";
    r.errorDescription = "plain";
    EXPECT_FALSE(RecordReport::hasRepairedText({r}));
    EXPECT_EQ(RecordReport::junit({r}).find("<!--"), std::string::npos);
}

TEST(ServerHistory, AServerThatCannotBeReachedKeepsTheRecordWaitingLocally) {
    testing::ScratchDir scratch;
    std::string local = (std::filesystem::path(scratch.path()) / "local.db").string();
    std::string url = "postgresql://line7:s3cret@/records?host=" + (std::filesystem::path(scratch.path()) / "no-server").string();
    FlashRecord r;
    r.recordId = NewRecordId();
    r.startedUtc = UtcNow();
    r.result = "ok";
    {
        ServerHistory h(url, local);
        EXPECT_NO_THROW(h.append(r));
        EXPECT_FALSE(h.deliveryProblem().empty());
        EXPECT_EQ(h.deliveryProblem().find("s3cret"), std::string::npos) << h.deliveryProblem();
        EXPECT_EQ(h.pending(), 1);
        EXPECT_EQ(h.where().find("s3cret"), std::string::npos);
        try {
            h.sync();
            ADD_FAILURE() << "a sync without a server succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(e.number, kHistoryServerError);
            EXPECT_NE(e.description.find("1 record still waits in " + local), std::string::npos) << e.description;
            EXPECT_EQ(e.description.find("s3cret"), std::string::npos) << e.description;
        }
    }
    SqliteHistory kept(local);
    ASSERT_EQ(kept.query({}).size(), 1u);
    EXPECT_EQ(kept.pendingFor("postgresql://line7@/records?host=" + (std::filesystem::path(scratch.path()) / "no-server").string()).size(), 1u);
}

// A waiting record an older Vantor queued under an address with its password in it (it did not
// read a '?' in a password as libpq does) is kept under the address without it.
TEST(ServerHistory, AWaitingRecordsTargetIsKeptWithoutThePassword) {
    testing::ScratchDir scratch;
    std::string local = (std::filesystem::path(scratch.path()) / "local.db").string();
    std::string host = (std::filesystem::path(scratch.path()) / "no-server").string();
    std::string url = "postgresql://line7:pa?ss@/records?host=" + host;
    FlashRecord r;
    r.recordId = NewRecordId();
    r.startedUtc = UtcNow();
    r.result = "ok";
    SqliteHistory(local).appendPending(r, url);
    ServerHistory h(url, local);
    EXPECT_EQ(h.pending(), 1);
    SqliteHistory kept(local);
    EXPECT_EQ(kept.pendingFor("postgresql://line7@/records?host=" + host).size(), 1u);
    EXPECT_TRUE(kept.pendingFor(url).empty());
}

}  // namespace
}  // namespace vantor
