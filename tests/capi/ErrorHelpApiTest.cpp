// vantor_error_help: the library's explanation of an error number, for C hosts.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/ErrorHelp.h"
#include "vantor/vantor.h"

namespace {

// Each entry that ErrorHelp::All lists must come back from the C call as ErrorHelp::Text of that
// entry. The numbers in the final loop must come back as NULL.
TEST(CApiErrorHelp, EveryExplainedNumberHasItsTextAndOthersHaveNone) {
    for (const vantor::ErrorHelp::Entry& e : vantor::ErrorHelp::All()) {
        const char* text = vantor_error_help(e.number);
        ASSERT_NE(text, nullptr) << e.number;
        EXPECT_EQ(std::string(text), vantor::ErrorHelp::Text(e));
        // The same lasting text each time: a host may keep the pointer.
        EXPECT_EQ(vantor_error_help(e.number), text);
    }
    // rfind with a start position of 0 matches only at the front, so this checks that the text
    // begins with the number and ": ".
    EXPECT_EQ(std::string(vantor_error_help(8008)).rfind("8008: ", 0), 0u);
    // A negative number also shows its 32-bit hex form: -2147221503 + 2^32 = 2147745793 =
    // 0x80040001.
    EXPECT_EQ(std::string(vantor_error_help(-2147221503)).rfind("-2147221503 (0x80040001): ", 0), 0u);
    EXPECT_NE(std::string(vantor_error_help(VANTOR_ERROR_SIGNATURE_MISMATCH)).find("What to do: "), std::string::npos);
    // None of these numbers, including INT32_MAX, may have text.
    for (int32_t unknown : {0, -1, 8010, 11006, 2147483647}) EXPECT_EQ(vantor_error_help(unknown), nullptr) << unknown;
}

// Four threads each walk the whole table 50 times. Each thread's list of returned pointers must
// equal thread 0's, so calls made at the same time share one lasting text per number.
TEST(CApiErrorHelp, ThreadsAskingAtOnceGetTheSameText) {
    const auto& all = vantor::ErrorHelp::All();
    std::vector<std::vector<const char*>> seen(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round)
                for (const auto& e : all) seen[t].push_back(vantor_error_help(e.number));
        });
    for (auto& t : threads) t.join();
    for (size_t t = 1; t < seen.size(); ++t) EXPECT_EQ(seen[t], seen[0]);
}

}  // namespace
