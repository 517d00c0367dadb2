// The simulated boot loader and Kestrel scanner, driven byte by byte from the host's side of the wire.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sim/BootLoaderModel.h"
#include "sim/KestrelModel.h"
#include "sim/ModelRegistry.h"
#include "support/SimBench.h"
#include "support/VirtualTime.h"

namespace vantor {
namespace {

using sim::BootLoaderConfig;
using sim::BootLoaderModel;
using sim::DeviceOptions;
using sim::FaultPlan;
using sim::KestrelModel;
using testing::SimBench;

// The host's end of the wire without any protocol of its own: it writes bytes and collects whatever
// the scanner answered within a given time.
template <typename Model>
class Wire {
public:
    // The port is set to 9600 and opened at construction, so a Wire starts at the speed where the
    // boot loader listens.
    Wire(VirtualClock& clock, std::unique_ptr<Model> model) : clock_(clock), bench_(clock, std::move(model)) {
        bench_.comm->setSettings("9600,N,8,1");
        bench_.comm->setPortOpen(true);
    }

    // Nothing is written when out is empty, which lets a test simply wait for a late answer such
    // as the second erase acknowledgement.
    Bytes exchange(const Bytes& out, double seconds = 0.5) {
        if (!out.empty()) bench_.comm->Output(out);
        clock_.advance(seconds);
        Bytes in;
        while (bench_.comm->InBufferCount() > 0) {
            Bytes b = bench_.comm->Input();
            in.insert(in.end(), b.begin(), b.end());
        }
        return in;
    }
    Bytes exchange(const std::string& out, double seconds = 0.5) { return exchange(toBytes(out), seconds); }

    // The boot-loader upload of a two-byte loader, then the move to 38400.
    void toLoader() {
        // Traced: 0x00 is echoed, 0x55 is answered with 0xAA, the length 00 02 is echoed, and each
        // loader byte 12 and 34 is echoed, the last one followed by 0xAA; six bytes go out in all,
        // which the dropAfter case counts on.
        ASSERT_EQ(exchange(Bytes{0x00}), Bytes{0x00});
        ASSERT_EQ(exchange(Bytes{0x55}), Bytes{0xAA});
        ASSERT_EQ(exchange(Bytes{0x00, 0x02}), (Bytes{0x00, 0x02}));
        ASSERT_EQ(exchange(Bytes{0x12}), Bytes{0x12});
        ASSERT_EQ(exchange(Bytes{0x34}), (Bytes{0x34, 0xAA}));
        bench_.comm->setSettings("38400,N,8,1");
        ASSERT_TRUE(model().inFlashMode());
    }

    Model& model() { return *bench_.model; }
    sim::VirtualComm& comm() { return *bench_.comm; }

private:
    VirtualClock& clock_;
    SimBench<Model> bench_;
};

class KestrelModelTest : public testing::VirtualTimeTest {
protected:
    // Builds a fresh Kestrel model with the given options, replaces any earlier wire and runs the
    // loader upload, so one test can call it repeatedly with different options.
    Wire<KestrelModel>& kestrel(DeviceOptions options = {}) {
        wire = std::make_unique<Wire<KestrelModel>>(clock, std::make_unique<KestrelModel>(options));
        wire->toLoader();
        return *wire;
    }
    std::unique_ptr<Wire<KestrelModel>> wire;
};

constexpr uint8_t XON = 0x11;
constexpr uint8_t NAK = 0x15;

// Model number 1 yields a KestrelModel whose identity comes from the id option ("0003" gives the
// single byte 03); 0 and an unknown number yield nullptr.
TEST(ModelRegistryTest, ModelOneIsTheKestrelScanner) {
    DeviceOptions options;
    options.id = "0003";
    auto model = sim::MakeDeviceModel(1, options);
    auto* kestrel = dynamic_cast<KestrelModel*>(model.get());
    ASSERT_NE(kestrel, nullptr);
    EXPECT_EQ(kestrel->config().identity, Bytes{0x03});
    EXPECT_EQ(sim::MakeDeviceModel(0, {}), nullptr);
    EXPECT_EQ(sim::MakeDeviceModel(123456, {}), nullptr);
}

TEST(BootLoaderConfigTest, ReadsTheCommonOptions) {
    DeviceOptions o;
    o.id = "3A07";
    o.base = "AB123";
    o.flashAnswerOnTry = 3;
    o.extra = {{"romBaud", "19200"}, {"flashRefusal", "0x13"}, {"firmware", "0"}};
    BootLoaderConfig c = BootLoaderConfig::fromOptions(o);
    EXPECT_EQ(c.identity, (Bytes{0x3A, 0x07}));
    EXPECT_EQ(c.baseNumber, "AB123");
    EXPECT_EQ(c.flashAnswerOnTry, 3);
    EXPECT_EQ(c.romBaud, 19200);
    EXPECT_EQ(c.flashRefusal, 0x13);
    EXPECT_FALSE(c.firmwareRunning);
    EXPECT_TRUE(c.romListening);

    // "000C", whose first byte is zero, and the two-digit "0C" both give the single byte 0C, while
    // "3A07" keeps both bytes.
    o = {};
    o.id = "000C";
    EXPECT_EQ(BootLoaderConfig::fromOptions(o).identity, Bytes{0x0C});
    o.id = "0C";
    EXPECT_EQ(BootLoaderConfig::fromOptions(o).identity, Bytes{0x0C});
}

TEST(BootLoaderConfigTest, RefusesMalformedOptions) {
    // Each setter breaks one option: a non-hex id, a three-digit id, flashAnswerOnTry of 4, a
    // non-numeric romBaud, and a flashRefusal of 300, which does not fit in a byte; each must
    // throw invalid_argument.
    for (auto set : {+[](DeviceOptions& o) { o.id = "12G4"; }, +[](DeviceOptions& o) { o.id = "123"; },
                     +[](DeviceOptions& o) { o.flashAnswerOnTry = 4; },
                     +[](DeviceOptions& o) { o.extra["romBaud"] = "fast"; },
                     +[](DeviceOptions& o) { o.extra["flashRefusal"] = "300"; }}) {
        DeviceOptions o;
        set(o);
        EXPECT_THROW(BootLoaderConfig::fromOptions(o), std::invalid_argument);
    }
    DeviceOptions o;
    o.extra["block"] = "many";
    // The block option is checked by the KestrelModel constructor, not by
    // BootLoaderConfig::fromOptions.
    EXPECT_THROW(KestrelModel{o}, std::invalid_argument);
}

TEST_F(KestrelModelTest, FirmwareHearsFlashEvenAfterAZeroThatStoodInForABreak) {
    Wire<BootLoaderModel> w(clock, std::make_unique<BootLoaderModel>());
    EXPECT_EQ(w.exchange(Bytes{0x00}), Bytes{0x00});  // a listening ROM would answer, too
    EXPECT_EQ(w.exchange("FLASH"), Bytes{XON});
    EXPECT_TRUE(w.model().inFlashMode());
}

TEST_F(KestrelModelTest, FirmwareThatIsNotRunningIgnoresFlash) {
    BootLoaderConfig c;
    c.firmwareRunning = false;
    Wire<BootLoaderModel> w(clock, std::make_unique<BootLoaderModel>(c));
    EXPECT_EQ(w.exchange("FLASH"), Bytes{});
    EXPECT_FALSE(w.model().inFlashMode());
}

// With flashAnswerOnTry 2 the first FLASH gets NAK; closing and reopening the port resets the
// count, so the first try after reopening is NAK again and only the second gets XON.
TEST_F(KestrelModelTest, FlashAttemptsCountAfreshOnEachOpening) {
    BootLoaderConfig c;
    c.flashAnswerOnTry = 2;
    Wire<BootLoaderModel> w(clock, std::make_unique<BootLoaderModel>(c));
    EXPECT_EQ(w.exchange("FLASH"), Bytes{NAK});
    w.comm().setPortOpen(false);
    w.comm().setPortOpen(true);
    EXPECT_EQ(w.exchange("FLASH"), Bytes{NAK});
    EXPECT_EQ(w.exchange("FLASH"), Bytes{XON});
}

TEST_F(KestrelModelTest, EraseEverythingAcknowledgesTwiceAndFillsWithFF) {
    auto& w = kestrel();
    // The first XON comes within 0.1 s; the second follows within another 0.2 s once the erase is
    // done, after which every flash byte reads 0xFF.
    EXPECT_EQ(w.exchange(Bytes{'E', 0xFF, 0xFF}, 0.1), Bytes{XON});  // the second waits for the erase
    EXPECT_EQ(w.exchange(Bytes{}, 0.2), Bytes{XON});
    EXPECT_EQ(w.model().erases(), 1);
    for (uint8_t b : w.model().flash()) ASSERT_EQ(b, 0xFF);
}

TEST_F(KestrelModelTest, EraseOfAnythingButEverythingIsRefused) {
    auto& w = kestrel();
    EXPECT_EQ(w.exchange(Bytes{'E', 0x00, 0x01}), Bytes{NAK});
    EXPECT_EQ(w.model().erases(), 0);
    // Flash still holding 0x00 at its first byte shows that nothing was erased.
    EXPECT_EQ(w.model().flash()[0], 0x00);
}

TEST_F(KestrelModelTest, ProgramTakesBlocksAndChecksTheSum) {
    auto& w = kestrel();
    w.exchange(Bytes{'E', 0xFF, 0xFF});
    EXPECT_EQ(w.exchange(Bytes{'P'}), Bytes{XON});
    // Header traced: address 00 10 and length 00 03, so programStart is 0x10 and three data bytes
    // follow in one block.
    EXPECT_EQ(w.exchange(Bytes{0x00, 0x10, 0x00, 0x03}), Bytes{XON});
    EXPECT_EQ(w.exchange(Bytes{XON, 0xFF, 0xFF, 0x02}), Bytes{XON});
    // Sum traced: 0xFF + 0xFF + 0x02 = 0x0200, sent high byte first as 02 00.
    EXPECT_EQ(w.exchange(Bytes{0x02, 0x00}), Bytes{XON});
    EXPECT_EQ(w.model().programStart(), 0x10);
    EXPECT_EQ(w.model().programmed(), (Bytes{0xFF, 0xFF, 0x02}));
    EXPECT_TRUE(w.model().checksumOk());
    EXPECT_EQ(w.model().blocks(), std::vector<int>{3});
}

TEST_F(KestrelModelTest, AWrongSumIsRefused) {
    auto& w = kestrel();
    w.exchange(Bytes{'E', 0xFF, 0xFF});
    // The data sum 0x01 + 0x02 = 3 differs from the 00 04 sent, so the model records that a
    // checksum arrived, flags it wrong and answers NAK.
    w.exchange(Bytes{'P', 0x00, 0x00, 0x00, 0x02, XON, 0x01, 0x02});
    EXPECT_EQ(w.exchange(Bytes{0x00, 0x04}), Bytes{NAK});
    EXPECT_TRUE(w.model().checksumReceived());
    EXPECT_FALSE(w.model().checksumOk());
}

TEST_F(KestrelModelTest, BlocksFollowTheIdentity) {
    struct Case {
        std::string id;
        std::map<std::string, std::string> extra;
        std::vector<int> blocks;
    };
    // For ids 0001, 0003 and 0004, a 70-byte program arrives in blocks of 32, 32 and 6; id 0002
    // takes one block of 70 unless the block option sets 64, which gives 64 and 6.
    for (const Case& c : {Case{"0001", {}, {32, 32, 6}}, Case{"0003", {}, {32, 32, 6}}, Case{"0004", {}, {32, 32, 6}},
                          Case{"0002", {}, {70}}, Case{"0002", {{"block", "64"}}, {64, 6}}}) {
        SCOPED_TRACE(c.id);
        DeviceOptions o;
        o.id = c.id;
        o.extra = c.extra;
        auto& w = kestrel(o);
        w.exchange(Bytes{'P', 0x00, 0x00, 0x00, 70});
        // The sum wraps at 16 bits and is sent high byte first; for blocks of 32, 32 and 6 it is
        // 496 + 496 + 15 = 1007, sent as 03 EF.
        uint16_t sum = 0;
        for (int size : c.blocks) {
            Bytes block{XON};
            for (int i = 0; i < size; ++i) block.push_back(static_cast<uint8_t>(i));
            for (int i = 0; i < size; ++i) sum = static_cast<uint16_t>(sum + i);
            EXPECT_EQ(w.exchange(block), Bytes{XON});
        }
        EXPECT_EQ(w.exchange(Bytes{static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)}), Bytes{XON});
        EXPECT_EQ(w.model().blocks(), c.blocks);
    }
}

TEST_F(KestrelModelTest, ProgrammingWithoutEraseOnlyClearsBits) {
    DeviceOptions o;
    // Without an erase the flash holds the fill 0xF0, and programming can only clear bits: 0x3C
    // becomes 0x30 and 0xFF stays 0xF0.
    o.extra["fill"] = "0xF0";
    auto& w = kestrel(o);
    w.exchange(Bytes{'P', 0x00, 0x00, 0x00, 0x02, XON, 0x3C, 0xFF});
    EXPECT_EQ(w.model().programmed(), (Bytes{0x30, 0xF0}));
}

TEST_F(KestrelModelTest, MalformedProgramTrafficIsRefused) {
    auto& w = kestrel();
    // 'P' gets its XON before the header is judged: address FF00 with length 0200 runs past the
    // end of flash, and length 0 has nothing to program, so both headers get NAK after that XON.
    EXPECT_EQ(w.exchange(Bytes{'P', 0xFF, 0x00, 0x02, 0x00}), (Bytes{XON, NAK}));  // past the end of flash
    EXPECT_EQ(w.exchange(Bytes{'P', 0x00, 0x00, 0x00, 0x00}), (Bytes{XON, NAK}));  // nothing to program
    EXPECT_EQ(w.exchange(Bytes{'P', 0x00, 0x00, 0x00, 0x02}), (Bytes{XON, XON}));
    EXPECT_EQ(w.exchange(Bytes{0x42}), Bytes{NAK});  // a block must start with XON
    // The two refused headers and the block without a leading XON make three protocol errors.
    EXPECT_EQ(w.model().protocolErrors(), 3);
}

TEST_F(KestrelModelTest, TheTableGoesToItsOwnMemoryAt0x0400In128ByteBlocks) {
    auto& w = kestrel();
    EXPECT_EQ(w.exchange(Bytes{'W'}), Bytes{XON});
    // 'W' takes address 04 00 and length 00 82 (130); the table arrives as a 128-byte block and
    // then a 2-byte block, each led by XON, and is complete only after the second.
    EXPECT_EQ(w.exchange(Bytes{0x04, 0x00, 0x00, 130}), Bytes{XON});
    Bytes table;
    Bytes first{XON};
    for (int i = 0; i < 128; ++i) first.push_back(static_cast<uint8_t>(i));
    EXPECT_EQ(w.exchange(first), Bytes{XON});
    EXPECT_FALSE(w.model().tableComplete());
    EXPECT_EQ(w.exchange(Bytes{XON, 0xAA, 0xBB}), Bytes{XON});
    EXPECT_TRUE(w.model().tableComplete());
    EXPECT_EQ(w.model().tableAddress(), 0x0400);
    ASSERT_EQ(w.model().table().size(), 130u);
    EXPECT_EQ(w.model().table()[127], 127);
    EXPECT_EQ(w.model().table()[129], 0xBB);
    // No sum follows a table: the loader is ready for the next command at once.
    EXPECT_EQ(w.exchange("I"), Bytes{0x0C});
}

TEST_F(KestrelModelTest, ATableAnywhereElseIsRefused) {
    auto& w = kestrel();
    // Address 0500 is refused after the XON for W, and tableAddress stays -1, so no table was
    // taken.
    EXPECT_EQ(w.exchange(Bytes{'W', 0x05, 0x00, 0x00, 0x01}), (Bytes{XON, NAK}));
    EXPECT_EQ(w.model().tableAddress(), -1);
}

TEST_F(KestrelModelTest, FaultsAnswerStaySilentAndDropTheLine) {
    DeviceOptions o;
    // answer replaces the reply to the first program block with 0x42, and silent stops every
    // answer from the table step on, the W included.
    o.faults.answer("block 0", 0x42).silent("table");
    auto& w = kestrel(o);
    EXPECT_EQ(w.exchange(Bytes{'P', 0x00, 0x00, 0x00, 0x01, XON, 0x01}), (Bytes{XON, XON, 0x42}));
    EXPECT_EQ(w.exchange(Bytes{'W'}), Bytes{});
    EXPECT_EQ(w.exchange("I"), Bytes{});  // silent from that step on

    DeviceOptions d;
    d.faults.dropAfter(11);  // the handshake takes 6 bytes; the line dies after the 11th
    auto& w2 = kestrel(d);
    EXPECT_EQ(w2.exchange(Bytes{'E', 0xFF, 0xFF, 'I'}), (Bytes{XON, XON, 0x0C}));
    EXPECT_EQ(w2.exchange(Bytes{'I', 'I'}), Bytes{0x0C});
    EXPECT_TRUE(w2.model().lineDropped());
}

TEST_F(KestrelModelTest, SlowErasesAreConfigurable) {
    DeviceOptions o;
    // eraseMs 2500 delays the second acknowledgement: it has not come by 2.4 s and arrives within
    // the next 0.2 s.
    o.extra["eraseMs"] = "2500";
    auto& w = kestrel(o);
    EXPECT_EQ(w.exchange(Bytes{'E', 0xFF, 0xFF}, 2.4), Bytes{XON});
    EXPECT_EQ(w.exchange(Bytes{}, 0.2), Bytes{XON});
}

}  // namespace
}  // namespace vantor
