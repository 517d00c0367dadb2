/*
 * Tests the SiLabs coprocessor loader model over a VirtualComm: each test builds the model with
 * chosen options, writes bytes as the host, advances the virtual clock and compares everything the
 * model sent back. The model is woken by FLAS2 then U at 9600, after which the host must switch to
 * 38400 for the P, E and X commands. The model's counters and logs (noise bytes, command letters,
 * erases, checksum state, programmed bytes) show what it accepted.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "SiLabsFixture.h"

using namespace vantor;
using namespace vantor::testing;

namespace {

// Drives the coprocessor loader model byte by byte from the host's side of the in-memory line.
class SiLabsLoaderModelTest : public VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        comm.setPortOpen(true);
    }
    // The link is built over *model, so the old link is reset before the model it was given is
    // replaced; this lets make be called more than once in a test.
    void make(const sim::DeviceOptions& o = {}) {
        link.reset();
        model = sim::MakeSiLabsDeviceModel(o);
        link = std::make_unique<sim::VirtualDeviceLink>(comm, *model, clock);
    }
    void send(const Bytes& b) { comm.Output(b); }
    // Everything that has arrived by now.
    Bytes answers() {
        // Five seconds of virtual time exceeds every answer delay these tests set (the largest is
        // 1500 ms), so all replies have arrived before the buffer is drained.
        clock.advance(5);
        Bytes all;
        // Input hands back queued bytes in pieces; it is read until it returns empty.
        for (Bytes b = comm.Input(); !b.empty(); b = comm.Input()) all.insert(all.end(), b.begin(), b.end());
        return all;
    }
    // The model answers 0x11 to FLAS2 and again to U, and the host then moves to 38400, where
    // commands are taken.
    void wakeAndSync() {
        comm.setBreak(true);
        comm.setBreak(false);
        send(toBytes("FLAS2U"));
        comm.setSettings("38400,N,8,1");
        ASSERT_EQ(answers(), (Bytes{0x11, 0x11}));
    }

    sim::VirtualComm comm{clock};
    std::unique_ptr<sim::SiLabsLoaderModel> model;
    std::unique_ptr<sim::VirtualDeviceLink> link;
};

TEST_F(SiLabsLoaderModelTest, ListensForFlas2WithoutABreak) {
    // A pseudo-terminal cannot show the model a break, so the loader must not wait for one.
    make();
    send(toBytes("FLAS2U"));
    EXPECT_EQ(answers(), (Bytes{0x11, 0x11}));
}

TEST_F(SiLabsLoaderModelTest, AWrongAnswerToFlas2LeavesItListeningForTheNextTry) {
    sim::DeviceOptions o;
    // The fault makes the model answer FLAS2 with 0x13 instead of its usual acknowledgement.
    o.faults.answer("FLAS2", 0x13);
    make(o);
    send(toBytes("FLAS2"));
    EXPECT_EQ(answers(), Bytes{0x13});
    send(toBytes("U"));  // not synced: ignored
    send(toBytes("FLAS2"));
    EXPECT_EQ(answers(), Bytes{0x13});
}

TEST_F(SiLabsLoaderModelTest, NoiseBeforeFlas2IsSkipped) {
    make();
    comm.setBreak(true);
    // "xxFL" is skipped, the partial FL included, and the FLAS2 that follows is still recognised.
    send(toBytes("xxFLFLAS2"));
    EXPECT_EQ(answers(), Bytes{0x11});
}

TEST_F(SiLabsLoaderModelTest, CommandsAtTheWrongBaudRateAreLineNoise) {
    make();
    comm.setBreak(true);
    send(toBytes("FLAS2U"));
    EXPECT_EQ(answers(), (Bytes{0x11, 0x11}));
    send(toBytes("E"));  // still at 9600
    EXPECT_EQ(answers(), Bytes{});
    EXPECT_EQ(model->noiseBytes(), 1);
    EXPECT_EQ(model->commands(), "");
}

TEST_F(SiLabsLoaderModelTest, AWrongChecksumIsAnsweredWithNak) {
    make();
    wakeAndSync();
    // 'P', six header bytes, then a block led by 0x11 with data 0x10 0x20, each step acknowledged;
    // the sum is 0x10 + 0x20 = 0x30, so 00 31 is refused with 0x15 and 00 30 is accepted.
    send({'P', 0, 0, 0, 0, 0, 2, 0x11, 0x10, 0x20});
    EXPECT_EQ(answers(), (Bytes{0x11, 0x11, 0x11}));
    send({0x00, 0x31});
    EXPECT_EQ(answers(), Bytes{0x15});
    EXPECT_FALSE(model->checksumMatched());
    EXPECT_EQ(model->checksumReceived(), 0x31);
    send({'P', 0, 0, 0, 0, 0, 2, 0x11, 0x10, 0x20, 0x00, 0x30});
    EXPECT_EQ(answers(), (Bytes{0x11, 0x11, 0x11, 0x11}));
    EXPECT_TRUE(model->checksumMatched());
}

TEST_F(SiLabsLoaderModelTest, AnEraseWithoutFfFfAndUnknownCommandsAreRefused) {
    make();
    wakeAndSync();
    // An erase is taken only with both argument bytes 0xFF: FF 00 gets 0x11 then 0x15 and the
    // erase count stays 0, and an unknown letter such as Q gets 0x15 alone.
    send({'E', 0xFF, 0x00});
    EXPECT_EQ(answers(), (Bytes{0x11, 0x15}));
    EXPECT_EQ(model->erases(), 0);
    send({'Q'});
    EXPECT_EQ(answers(), Bytes{0x15});
    send({'E', 0xFF, 0xFF});
    EXPECT_EQ(answers(), (Bytes{0x11, 0x11}));
    EXPECT_EQ(model->erases(), 1);
}

TEST_F(SiLabsLoaderModelTest, ABlockMustStartWithXOn) {
    make();
    wakeAndSync();
    send({'P', 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(answers(), (Bytes{0x11, 0x11}));
    send({0x42});
    EXPECT_EQ(answers(), Bytes{0x15});
    EXPECT_TRUE(model->programmed().empty());
}

TEST_F(SiLabsLoaderModelTest, AnEraseForgetsWhatWasProgrammed) {
    make();
    wakeAndSync();
    send({'P', 0, 0, 0, 0, 0, 1, 0x11, 0x07, 0x00, 0x07});
    EXPECT_EQ(answers(), (Bytes{0x11, 0x11, 0x11, 0x11}));
    EXPECT_EQ(model->programmed(), Bytes{0x07});
    // After X the model ignores further commands; back at 9600, the leading E of "EFLAS2U" is line
    // noise, so the command log holds only P, E and X.
    send({'E', 0xFF, 0xFF, 'X'});
    EXPECT_EQ(answers(), (Bytes{0x11, 0x11}));
    EXPECT_TRUE(model->programmed().empty());
    EXPECT_TRUE(model->exited());
    send({'E'});  // no command after "X" until the loader is woken again
    EXPECT_EQ(answers(), Bytes{});
    comm.setSettings("9600,N,8,1");
    send(toBytes("EFLAS2U"));
    EXPECT_EQ(answers(), (Bytes{0x11, 0x11}));
    EXPECT_EQ(model->commands(), "PEX");
}

TEST_F(SiLabsLoaderModelTest, TheMakerTakesFaultsAndTheUDelay) {
    sim::DeviceOptions o;
    // u-delay-ms holds back the answer to U: at 1.4 s only the FLAS2 answer is in, and at 1.6 s,
    // past 1.5 s, the second byte has arrived.
    o.extra["u-delay-ms"] = "1500";
    o.faults.answer("erase", 0x13);
    make(o);
    comm.setBreak(true);
    send(toBytes("FLAS2U"));
    clock.advance(1.4);
    EXPECT_EQ(comm.InBufferCount(), 1);  // only the answer to FLAS2 so far
    clock.advance(0.2);
    EXPECT_EQ(comm.InBufferCount(), 2);
    comm.setSettings("38400,N,8,1");
    // The two handshake answers are dropped so that the next read sees only the erase reply.
    comm.ClearInput();
    send({'E'});
    EXPECT_EQ(answers(), Bytes{0x13});

    // A value that is not a number is rejected when the model is made.
    o.extra["u-delay-ms"] = "soon";
    EXPECT_THROW(sim::MakeSiLabsDeviceModel(o), std::invalid_argument);
}

}  // namespace
