/*
 * Tests drive the NEC V850ES device model byte by byte through a fake host line, where each send()
 * hands bytes to receive() and returns only what the model answered to them. The fixture builds
 * the model through the registry. toProgramMode() sends the wake word, an ACK and the baud
 * command, then raises the host's rate, so most tests start inside the loader at 115200. block()
 * frames data the way a host sends it: XON, the data, then a 16-bit sum with the high byte first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "control/ScannerType.h"
#include "scanners/NecV850ESWire.h"
#include "sim/ModelRegistry.h"
#include "sim/NecV850ESModel.h"

using namespace vantor;
using namespace vantor::sim;

namespace {

// The host's end as the model sees it: what was sent back, the host's rate and the time.
struct FakeLine : DeviceLine {
    Bytes sent;
    int32_t baud = 9600;
    // The clock starts at 100 s; tests move it forward to get past delays the model waits out,
    // such as a restart.
    double t = 100.0;
    void send(const Bytes& data, double) override { sent.insert(sent.end(), data.begin(), data.end()); }
    int32_t hostBaud() const override { return baud; }
    double now() const override { return t; }
    // Swapping empties the buffer, so each send() returns the answer to that call alone.
    Bytes take() {
        Bytes out;
        out.swap(sent);
        return out;
    }
};

const Bytes kWake{0x1B, 'Q', 'U', 'V', 'E', 'X'};
const Bytes kXOn{0x11};

class NecModel : public ::testing::Test {
protected:
    void make(int32_t model, DeviceOptions o = {}) {
        line = FakeLine{};
        auto made = MakeDeviceModel(model, o);
        // The cast gives null if the registry built a different model type, and the assertion then
        // fails; make() also resets the line to 9600 baud and t = 100.
        device.reset(dynamic_cast<NecV850ESModel*>(made.release()));
        ASSERT_TRUE(device);
    }
    Bytes send(const Bytes& data) {
        device->receive(data, line);
        return line.take();
    }
    Bytes send(const std::string& text) { return send(toBytes(text)); }
    // Into the loader at 115200, as a host does it.
    void toProgramMode() {
        ASSERT_EQ(send(kWake), kXOn);
        ASSERT_EQ(send(Bytes{nec::kAck}), kXOn);
        ASSERT_EQ(send(Bytes{'S', 0, 0, 0, 9}), kXOn);
        // The host's rate changes only after the answer to 'S' has arrived; from then on a host
        // still at 9600 gets no answer (see the baud test).
        line.baud = 115200;
    }
    // A whole block with its (possibly wrong) sum; returns the answer.
    Bytes block(const Bytes& data, int sumError = 0) {
        // The sum starts at sumError, so a nonzero value corrupts it on purpose. For example, 256
        // bytes of 0xA5 sum to 42240 (0xA500); with sumError 1 the sum is 0xA501, sent as 0xA5
        // then 0x01. Only the low 16 bits go out.
        unsigned sum = sumError;
        for (uint8_t b : data) sum += b;
        Bytes wire{nec::kXOn};
        wire.insert(wire.end(), data.begin(), data.end());
        wire.push_back(static_cast<uint8_t>((sum >> 8) & 0xFF));
        wire.push_back(static_cast<uint8_t>(sum & 0xFF));
        return send(wire);
    }

    FakeLine line;
    std::unique_ptr<NecV850ESModel> device;
};

TEST_F(NecModel, TheRegistryMakesItForEveryNecModelWithTheirBlockSize) {
    for (int32_t m : {Avocet2, Kestrel_N, ROOK_5300, Kestrel_4480, Petrel_RevN, Petrel_RevU, AVOCET_CP, Kestrel_V,
                      Petrel_RevK}) {
        make(m);
        // Petrel_RevK takes 1024-byte blocks; every other NEC model takes 256.
        EXPECT_EQ(device->blockSize(), m == Petrel_RevK ? 1024 : 256) << m;
    }
}

TEST_F(NecModel, WakesOnlyOnTheWholeWordAndOnlyOnceSwitchedOn) {
    DeviceOptions o;
    // With wakeAfter 2, the model ignores the first two whole wake words.
    o.extra["wakeAfter"] = "2";
    make(Kestrel_N, o);
    EXPECT_TRUE(send(Bytes{0x1B, 'Q', 'U', 'V', 'E'}).empty());
    EXPECT_TRUE(send("QUVEX").empty());  // no ESC: not a wake-up word
    EXPECT_TRUE(send(kWake).empty());    // first two words: the scanner is still off
    EXPECT_TRUE(send(kWake).empty());
    EXPECT_EQ(send(kWake), kXOn);
    EXPECT_TRUE(device->inLoader());
    // Another word in the loader is answered again and is not read as the "U" command.
    EXPECT_EQ(send(kWake), kXOn);
}

TEST_F(NecModel, FlashAndFlas2ReachTheLoaderFromTheApplication) {
    make(Petrel_RevU);
    EXPECT_EQ(send("xxFLASH"), kXOn);
    EXPECT_TRUE(device->inLoader());

    make(Petrel_RevU);
    EXPECT_EQ(send("FLAS2"), kXOn);
    EXPECT_FALSE(device->inLoader());
    EXPECT_EQ(send("U"), kXOn);
    EXPECT_TRUE(device->inLoader());
}

TEST_F(NecModel, AFlashCommandCanBeLeftUnansweredUntilAChosenTry) {
    DeviceOptions o;
    // The first FLASH goes unanswered; only the second try gets XON.
    o.flashAnswerOnTry = 2;
    make(Kestrel_V, o);
    EXPECT_TRUE(send("FLASH").empty());
    EXPECT_EQ(send("FLASH"), kXOn);
}

TEST_F(NecModel, TheBaudCommandIsCheckedAgainstTheHostsRate) {
    make(Kestrel_N);
    ASSERT_EQ(send(kWake), kXOn);
    // Table index 11 is refused with 0x15 and the rate stays at 9600, while index 9 switches the
    // model to 115200.
    EXPECT_EQ(send(Bytes{'S', 0, 0, 0, 11}), Bytes{0x15});  // no such entry
    EXPECT_EQ(device->deviceBaud(), 9600);
    EXPECT_EQ(send(Bytes{'S', 0, 0, 0, 9}), kXOn);
    EXPECT_EQ(device->deviceBaud(), 115200);
    // The host forgot to follow: its bytes arrive garbled and nothing answers.
    EXPECT_TRUE(send("B").empty());
    // The garbled "B" is counted as a mismatch instead of being answered.
    EXPECT_EQ(device->baudMismatches(), 1);
    line.baud = 115200;
    EXPECT_EQ(send("B"), toBytes("B1.00"));
}

TEST_F(NecModel, VersionsAreFiveCharactersAsConfigured) {
    DeviceOptions o;
    o.extra["bootVersion"] = "X7";
    o.extra["mainVersion"] = "M3.141";
    make(Kestrel_N, o);
    toProgramMode();
    // Versions are padded with spaces or cut to five characters: "X7" becomes "X7   " and "M3.141"
    // becomes "M3.14".
    EXPECT_EQ(send("B"), toBytes("X7   "));
    EXPECT_EQ(send("U"), toBytes("M3.14"));
}

TEST_F(NecModel, IdentityIsOneByteWhenItsHighByteIsZero) {
    DeviceOptions o;
    // The high byte of 0x002A is zero, so "I" answers one byte; Petrel_RevK's default identity
    // answers two.
    o.id = "002A";
    make(ROOK_5300, o);
    toProgramMode();
    EXPECT_EQ(send("I"), Bytes{0x2A});
    make(Petrel_RevK);
    toProgramMode();
    EXPECT_EQ(send("I"), (Bytes{0x44, 0x42}));
}

TEST_F(NecModel, BlocksWithAWrongSumAreAnsweredXOffAndExpectedAgain) {
    make(Kestrel_N);
    toProgramMode();
    EXPECT_EQ(send("P"), kXOn);
    // Three address bytes (0x002000) followed by three length bytes (0x00012C = 300) give one full
    // 256-byte block plus a 44-byte tail.
    EXPECT_EQ(send(Bytes{0x00, 0x20, 0x00, 0x00, 0x01, 0x2C}), kXOn);  // 300 bytes at 0x002000
    Bytes first(256, 0xA5), second(44, 0x5A);
    EXPECT_EQ(block(first, 1), Bytes{nec::kXOff});
    EXPECT_EQ(block(first), kXOn);
    EXPECT_EQ(block(second), kXOn);
    EXPECT_EQ(device->xoffsSent(), 1);
    ASSERT_EQ(device->passes().size(), 1u);
    EXPECT_TRUE(device->passes()[0].complete);
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(device->written().at(0x002000), expected);
    // Back at the command level: the two closing ACKs and the exit.
    EXPECT_EQ(send(Bytes{nec::kAck}), kXOn);
    EXPECT_EQ(send(Bytes{nec::kAck}), kXOn);
    send("X");
    EXPECT_TRUE(device->runningApplication());
}

TEST_F(NecModel, AFaultPlanCanAskForABlockAgain) {
    DeviceOptions o;
    // The plan refuses the first block twice, so the third copy of the same block is accepted.
    o.faults.resend("block 1", 2);
    make(Kestrel_N, o);
    toProgramMode();
    send("P");
    send(Bytes{0, 0, 0, 0, 0, 16});
    Bytes data(16, 0x01);
    EXPECT_EQ(block(data), Bytes{nec::kXOff});
    EXPECT_EQ(block(data), Bytes{nec::kXOff});
    EXPECT_EQ(block(data), kXOn);
}

TEST_F(NecModel, AfterTheBootLoaderPassAResetBringsTheLoaderBackAt9600) {
    DeviceOptions o;
    o.extra["restartMs"] = "500";
    make(Petrel_RevK, o);
    toProgramMode();
    send("P");
    // A 1024-byte pass at 0xFFB000 is one block for Petrel_RevK; the 'R' after it restarts the
    // loader.
    send(Bytes{0xFF, 0xB0, 0x00, 0x00, 0x04, 0x00});
    EXPECT_EQ(block(Bytes(1024, 0x33)), kXOn);
    send("R");
    line.baud = 9600;
    // With restartMs 500, nothing answers until the clock has advanced 0.5 s.
    EXPECT_TRUE(send("C").empty());  // still starting
    line.t += 0.5;
    EXPECT_EQ(send("C"), kXOn);
    EXPECT_EQ(send("C"), kXOn);
    EXPECT_EQ(device->deviceBaud(), 9600);
    EXPECT_EQ(send(Bytes{'S', 0, 0, 0, 9}), kXOn);
    EXPECT_EQ(device->restarts(), 1);
}

TEST_F(NecModel, AnExitAfterTheMainCodeStartsTheApplication) {
    make(Petrel_RevK);
    toProgramMode();
    send("P");
    // Data at 0xFC0000 followed by 'X' makes the model start the application, which answers
    // nothing on the loader's 'C'.
    send(Bytes{0xFC, 0x00, 0x00, 0x00, 0x00, 0x10});
    EXPECT_EQ(block(Bytes(16, 0x44)), kXOn);
    send("X");
    line.t += 1.0;
    line.baud = 9600;
    EXPECT_TRUE(send("C").empty());
    EXPECT_TRUE(device->runningApplication());
}

TEST_F(NecModel, ASilentRestartNeverComesBack) {
    DeviceOptions o;
    // With a silent restart, the loader never answers again, even 10 s later at 9600.
    o.faults.silent("restart");
    make(Petrel_RevK, o);
    toProgramMode();
    send("P");
    send(Bytes{0xFF, 0xB0, 0x00, 0x00, 0x00, 0x10});
    block(Bytes(16, 0x44));
    send("R");
    line.t += 10;
    line.baud = 9600;
    EXPECT_TRUE(send("CCCC").empty());
}

}  // namespace
