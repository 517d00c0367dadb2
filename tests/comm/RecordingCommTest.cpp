// The recording wrapper: the dialogue and the line's changes written as a session while they
// happen, on the virtual clock, with an answer's pause ending at the host's last look that found
// nothing.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "comm/RecordingComm.h"
#include "comm/modComm.h"
#include "sim/VirtualComm.h"
#include "support/VirtualTime.h"

using namespace vantor;

namespace {

class Recording : public vantor::testing::VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        auto stream = std::make_unique<std::ostringstream>();
        out = stream.get();
        recorder = std::make_shared<SessionRecorder>(std::move(stream));
        inner = std::make_shared<sim::VirtualComm>(clock);
        line = std::make_unique<RecordingComm>(inner, recorder);
    }
    std::string text() {
        recorder->flush();
        return out->str();
    }
    std::ostringstream* out = nullptr;
    std::shared_ptr<SessionRecorder> recorder;
    std::shared_ptr<sim::VirtualComm> inner;
    std::unique_ptr<RecordingComm> line;
};

TEST_F(Recording, WritesTheDialogueAndTheLinesChangesAsNotes) {
    line->setSettings("9600,N,8,1");  // before opening: shows in the opening
    line->setPortOpen(true);
    line->setInputLen(1);
    line->setBreak(true);
    line->setBreak(false);
    line->Output(toBytes("FLASH"));
    inner->deliver({0x11}, 30);
    // The host looks every 10 ms: it found nothing at 10 and 20 ms, the answer at 30.
    while (!line->waitForInput(10)) {
    }
    EXPECT_EQ(line->Input(), Bytes{0x11});
    line->setSettings("38400,N,8,1");
    EXPECT_TRUE(line->SetCommState(115200));
    clock.sleepMs(100);
    WriteByte(*line, 'I');
    inner->deliver({0x0A}, 5);
    clock.sleepMs(50);  // a host that sleeps, then reads without looking first
    EXPECT_EQ(line->Input(), Bytes{0x0A});
    line->setPortOpen(false);
    EXPECT_EQ(text(),
              "# vantor: open 9600,N,8,1\n"
              "# vantor: break on\n"
              "# vantor: break off\n"
              "w 0 FLASH\n"
              "r 20 ^Q\n"
              "# vantor: settings 38400,N,8,1\n"
              "# vantor: baud 115200\n"
              "w 100 I\n"
              "r 0 ^J\n"
              "# vantor: close\n");
    EXPECT_EQ(inner->allWritten(), toBytes("FLASHI")) << "everything passes through";
}

TEST_F(Recording, ADiscardedInputIsALookTheAnswerCameAfter) {
    line->setPortOpen(true);
    line->setInputLen(1);
    line->Output(Bytes{'X'});
    clock.sleepMs(25);
    line->ClearInput();
    inner->deliver({0x11}, 10);
    clock.sleepMs(40);
    EXPECT_EQ(line->Input(), Bytes{0x11});
    std::string t = text();
    EXPECT_NE(t.find("w 0 X\nr 25 ^Q\n"), std::string::npos) << t;
}

}  // namespace
