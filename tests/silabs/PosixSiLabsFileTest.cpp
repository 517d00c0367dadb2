// The coprocessor's file is read once through one handle, like the flash control's: a named pipe at
// its path (which a writer could also put there between a look at the folder and a second open) is
// refused as no file fit to send, and never waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "SiLabsFixture.h"
#include "trust/TrustErrors.h"

using namespace vantor;
using namespace vantor::testing;

namespace {

class SiLabsFile : public VirtualTimeTest {
protected:
    ScratchDir dir;
    QuvexSiLabs control{[this] { return std::make_shared<sim::VirtualComm>(clock); }};
};

TEST_F(SiLabsFile, ANamedPipeInPlaceOfTheFileIsRefusedWithoutWaitingForAWriter) {
    const std::string pipe = dir.path("fw.hex");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (auto load : {+[](QuvexSiLabs& c, const std::string& f) { c.Verify(f); },
                      +[](QuvexSiLabs& c, const std::string& f) { c.OldVerify(f); }}) {
        Error e = CatchError([&] { load(control, pipe); });
        EXPECT_EQ(e.number, kNotChecked);
        EXPECT_NE(e.description.find(pipe), std::string::npos);
    }
}

}  // namespace
