// Keeping a flash's record: "not kept" is said only of a record that was not written, never of one
// that was and whose server's news could not be read afterwards.
#include "cli/station/FlashRecording.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "history/RecordId.h"
#include "history/ServerHistory.h"
#include "history/UtcTime.h"
#include "support/ScratchDir.h"

namespace vantor::cli {
namespace {

// A server's record whose local file fails at one chosen moment. Its server cannot be reached, so
// every record it keeps waits, and keeping one asks how many wait.
class FailingServerHistory : public ServerHistory {
public:
    enum class FailsAt { Writing, CountingWaiting, ListingRefused };
    FailingServerHistory(const std::string& localPath, FailsAt at)
        : ServerHistory("postgresql://line7@/records?host=/nonexistent-vantor-folder", localPath), at_(at) {}
    void append(const FlashRecord& record) override {
        if (at_ == FailsAt::Writing) fail();
        ServerHistory::append(record);
    }
    int pending() override {
        if (at_ == FailsAt::CountingWaiting) fail();
        return ServerHistory::pending();
    }
    std::vector<UndeliveredRecord> undelivered() override {
        if (at_ == FailsAt::ListingRefused) fail();
        return ServerHistory::undelivered();
    }

private:
    [[noreturn]] static void fail() { raise(kHistoryError, "History", "database is locked"); }
    FailsAt at_;
};

TEST(FlashRecording, ARecordIsKeptOnceWrittenWhateverFailsAfterwards) {
    using FailsAt = FailingServerHistory::FailsAt;
    struct Case {
        FailsAt at;
        bool kept;
    } cases[] = {{FailsAt::Writing, false}, {FailsAt::CountingWaiting, true}, {FailsAt::ListingRefused, true}};
    for (const auto& c : cases) {
        testing::ScratchDir scratch;
        std::string local = (std::filesystem::path(scratch.path()) / "local.db").string();
        FlashRecord r;
        r.recordId = NewRecordId();
        r.startedUtc = r.endedUtc = UtcNow();
        r.port = "/dev/ttyUSB0";
        r.result = "ok";
        FailingServerHistory history(local, c.at);
        ::testing::internal::CaptureStderr();
        bool kept = FlashRecording::keepIn(history, {r});
        std::string said = ::testing::internal::GetCapturedStderr();
        int at = static_cast<int>(c.at);
        EXPECT_EQ(kept, c.kept) << at << "\n" << said;
        EXPECT_NE(said.find("database is locked"), std::string::npos) << at << "\n" << said;
        EXPECT_EQ(said.find("was not kept") == std::string::npos, c.kept) << at << "\n" << said;
        EXPECT_EQ(SqliteHistory(local).query({}).size(), c.kept ? 1u : 0u) << at;
    }
}

}  // namespace
}  // namespace vantor::cli
