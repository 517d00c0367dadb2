// The records a server refused, as a C host lists them: the handle flashes a simulated Kestrel on
// virtual time and records on a real PostgreSQL server of the test's own, whose site rule refuses
// one host's records. POSIX only: the Windows build reaches no PostgreSQL server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "capi/PylonXHandle.h"
#include "history/HistoryLocation.h"
#include "history/PostgresHistory.h"
#include "sim/ModelRegistry.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"
#include "support/PostgresServer.h"
#include "support/SRecordWriter.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"
#include "vantor/vantor.h"

namespace vantor::testing {
namespace {

// The default file of a server's records is the test's own; the variable is put back afterwards.
class UndeliveredApiTest : public VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        if (const char* was = std::getenv("XDG_STATE_HOME")) stateHome_ = was;
        setenv("XDG_STATE_HOME", scratch.path("state").c_str(), 1);
    }
    void TearDown() override {
        if (stateHome_) setenv("XDG_STATE_HOME", stateHome_->c_str(), 1);
        else unsetenv("XDG_STATE_HOME");
        VirtualTimeTest::TearDown();
    }
    ScratchDir scratch;

private:
    std::optional<std::string> stateHome_;
};

std::vector<std::string> undeliveredLines(vantor_pylonx* control) {
    const char* text = vantor_pylonx_history_undelivered(control);
    std::vector<std::string> lines;
    if (!text) return {"NULL"};
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(UndeliveredApiTest, TheRecordsTheServerRefusedAreListedWithItsReasonAndTheDeliveredOnesAreNot) {
    if (!PostgresServer::installed()) GTEST_SKIP() << "PostgreSQL is not installed";
    PostgresServer server(scratch.path());
    ASSERT_TRUE(server.ok()) << "the test's PostgreSQL server did not start";
    setenv("PGPASSWORD", PostgresServer::kPassword, 1);
    { PostgresHistory schema(server.url()); }
    server.psql("ALTER TABLE flash_record ADD CONSTRAINT no_bench_host CHECK (application <> 'bench')");

    auto comm = std::make_shared<sim::VirtualComm>(clock);
    sim::DeviceOptions options;
    options.id = "000A";
    options.base = "12345";
    auto device = sim::MakeDeviceModel(1, options);
    sim::VirtualDeviceLink link(*comm, *device, clock);
    Bytes image(5000, 0x5A);
    for (size_t i = 0; i < 5; ++i) image[0xFF0 + i] = static_cast<uint8_t>("12345"[i]);
    image[0xFFE] = 0x00;
    image[0xFFF] = 0x0A;
    const std::string file = scratch.write("app.mot", SRecordWriter::file(image));

    std::unique_ptr<vantor_pylonx, void (*)(vantor_pylonx*)> control(new vantor_pylonx([&] { return comm; }),
                                                                      &vantor_pylonx_destroy);
    auto* c = control.get();
    // Off, or kept in a file: nothing to list.
    EXPECT_STREQ(vantor_pylonx_history_undelivered(c), "");
    ASSERT_EQ(vantor_pylonx_set_history(c, scratch.path("records.db").c_str()), VANTOR_OK);
    EXPECT_STREQ(vantor_pylonx_history_undelivered(c), "");

    ASSERT_EQ(vantor_pylonx_set_history(c, server.url().c_str()), VANTOR_OK);
    ASSERT_EQ(vantor_pylonx_verify(c, file.c_str()), VANTOR_OK) << vantor_pylonx_error_description(c);
    for (const char* host : {"bench", "line"}) {
        ASSERT_EQ(vantor_pylonx_set_history_application(c, host), VANTOR_OK);
        ASSERT_EQ(vantor_pylonx_flash(c), VANTOR_OK) << host << ": " << vantor_pylonx_error_description(c);
    }
    EXPECT_EQ(server.psql("SELECT application FROM flash_record"), "line");

    auto lines = undeliveredLines(c);
    ASSERT_EQ(lines.size(), 1u) << vantor_pylonx_error_description(c);
    const std::string& line = lines[0];
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
    for (const char* part : {"\"application\": \"bench\"", "\"result\": \"ok\"", "\"model\": \"Kestrel\"",
                             "\"refused_utc\": \"20", "\"reason\": \"The record server ", "no_bench_host"})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    EXPECT_EQ(line.find(PostgresServer::kPassword), std::string::npos) << line;

    // Once the server takes it (a sync), nothing is left to list.
    server.psql("ALTER TABLE flash_record DROP CONSTRAINT no_bench_host");
    EXPECT_EQ(HistoryLocation::open(server.url())->sync(), 1);
    EXPECT_STREQ(vantor_pylonx_history_undelivered(c), "");
    EXPECT_STREQ(vantor_pylonx_history_undelivered(nullptr), nullptr);
}

}  // namespace
}  // namespace vantor::testing
