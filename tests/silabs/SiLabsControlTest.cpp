/*
 * Tests QuvexSiLabs' own properties and raw writes against a VirtualComm on virtual time, without
 * running a flash except where a property only takes effect when the port opens. The control and
 * comm come from SiLabsTest, whose fresh() sets the port to 3 and wires the line to the loader
 * model. The scanner model is read and written through module-wide state, so a test can change it
 * on either side. Byte writes need an open port, and counts are checked before anything is sent.
 */
#include <gtest/gtest.h>

#include "SiLabsFixture.h"
#include "comm/SerialPort.h"
#include "platform/ModuleState.h"

using namespace vantor;
using namespace vantor::testing;

namespace {

class SiLabsControl : public SiLabsTest {};

// The setters accept any value, but the readers keep returning their fixed values, and the
// module-wide boot baud rate stays at 0.
TEST_F(SiLabsControl, FixedPropertiesIgnoreWhatIsWritten) {
    control->setInternalMode(false);
    control->setUserMode(false);
    control->setBootFlashBaudRate(115200);
    EXPECT_TRUE(control->InternalMode());
    EXPECT_TRUE(control->UserMode());
    EXPECT_EQ(control->BootFlashBaudRate(), 9600);
    EXPECT_EQ(module().gBootFlashBaudRate, 0);  // the main control's setting is not touched
}

// The property reads and writes module().gScannerModel itself, so a change made outside the
// control shows through it.
TEST_F(SiLabsControl, ScannerModelIsTheComponentWideModel) {
    control->setScannerModel(21);
    EXPECT_EQ(module().gScannerModel, 21);
    module().gScannerModel = 12;
    EXPECT_EQ(control->ScannerModel(), 12);
    control->setScannerModel(0);  // no model is refused here: the control makes no protocol object
    EXPECT_EQ(control->ScannerModel(), 0);
}

// The range is that of a signed 16-bit number, -32768 to 32767; 32768 and -32769 raise kOverflow
// and keep the earlier value.
TEST_F(SiLabsControl, ComPortIsA16BitNumberUsedAtTheNextOpening) {
    QuvexSiLabs fresh([this] { return std::make_shared<sim::VirtualComm>(clock); });
    EXPECT_EQ(fresh.ComPort(), 0);
    control->setComPort(-32768);
    EXPECT_EQ(control->ComPort(), -32768);
    for (int64_t bad : {int64_t(32768), int64_t(-32769)}) {
        Error e = CatchError([&] { control->setComPort(bad); });
        EXPECT_EQ(e.number, kOverflow);
        EXPECT_EQ(control->ComPort(), -32768);
    }
    control->setComPort(7);
    EXPECT_EQ(comm->CommPort(), 1);  // not before the port is opened
    load(Pattern(4));
    // Only a download opens the port, and that is when the stored 7 reaches the serial object.
    ASSERT_TRUE(control->DownloadSoftware()) << box();
    EXPECT_EQ(comm->CommPort(), 7);
}

// The low count bytes of the value go high byte first in a single write: 300 is 0x00012C, so three
// bytes give 00 01 2C, and -1 over two bytes gives FF FF.
TEST_F(SiLabsControl, WriteBytesSendsTheLowBytesMostSignificantFirstInOneWrite) {
    struct Case {
        int32_t value;
        int32_t count;
        Bytes expected;
    } cases[] = {
        {0x12345678, 4, {0x12, 0x34, 0x56, 0x78}},
        {0x12345678, 3, {0x34, 0x56, 0x78}},
        {0x12345678, 1, {0x78}},
        {300, 3, {0x00, 0x01, 0x2C}},
        {-1, 2, {0xFF, 0xFF}},
    };
    // Writes need an open port; on a closed one the serial error passes through, as the
    // closed-port test shows.
    comm->setPortOpen(true);
    for (auto& c : cases) {
        size_t before = comm->writes().size();
        control->WriteBytes(c.value, c.count);
        ASSERT_EQ(comm->writes().size(), before + 1);
        EXPECT_EQ(comm->writes().back().data, c.expected);
    }
}

// Each byte goes as its own write with a 300 ms pause after it, the last one included, so the
// writes fall at 0, 300 and 600 ms and the call returns at 900 ms.
TEST_F(SiLabsControl, WriteBytesWithDelaySendsEachBytePausing300Ms) {
    comm->setPortOpen(true);
    double start = clock.now();
    control->WriteBytesWithDelay(0x0A0B0C, 3);
    auto& w = comm->writes();
    ASSERT_EQ(w.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(w[k].data, Bytes{uint8_t(0x0A + k)});
        EXPECT_EQ(Ms(start, w[k].time), 300 * static_cast<long long>(k));
    }
    EXPECT_EQ(Ms(start, clock.now()), 900);
}

// Both writers check the count before writing, so 0, -1 and 5 each raise kSubscriptOutOfRange and
// the line stays empty.
TEST_F(SiLabsControl, AByteCountOutsideOneToFourIsRefusedBeforeWriting) {
    comm->setPortOpen(true);
    for (int32_t n : {0, -1, 5}) {
        EXPECT_EQ(CatchError([&] { control->WriteBytes(1, n); }).number, kSubscriptOutOfRange) << n;
        EXPECT_EQ(CatchError([&] { control->WriteBytesWithDelay(1, n); }).number, kSubscriptOutOfRange) << n;
    }
    EXPECT_TRUE(comm->writes().empty());
}

TEST_F(SiLabsControl, WritingOnAClosedPortPassesTheSerialError) {
    Error e = CatchError([&] { control->WriteBytes(1, 1); });
    EXPECT_EQ(e.source, "clsComm.Output");
}

// A new control shows its heading and four step labels in this order, all disabled, with every
// image hidden and the progress bar hidden at 0.
TEST_F(SiLabsControl, AFreshDisplayShowsOnlyTheHeading) {
    QuvexSiLabs fresh([this] { return std::make_shared<sim::VirtualComm>(clock); });
    const SiLabsDisplay& d = fresh.display();
    EXPECT_EQ(d.lblFormHeading.text, "Download software to SiLabs...");
    std::vector<std::pair<std::string, std::string>> steps;
    for (auto* l : d.steps()) {
        steps.emplace_back(l->name, l->text);
        EXPECT_FALSE(l->enabled);
    }
    EXPECT_EQ(steps, (std::vector<std::pair<std::string, std::string>>{{"lblInPgmMode", "Enter program mode"},
                                                                       {"lblErase", "Erase old software"},
                                                                       {"lblPercentage", "Download new software"},
                                                                       {"lblScanMode", "Exit program mode"}}));
    for (auto* i : d.images()) EXPECT_FALSE(i->visible) << i->name;
    EXPECT_FALSE(d.progress.visible);
    EXPECT_EQ(d.progress.value, 0);
}

// Comparing dynamic types shows that a control built without a factory makes the platform's own
// SerialPort.
TEST_F(SiLabsControl, TheDefaultSerialObjectIsThePlatformsPort) {
    QuvexSiLabs real;
    ASSERT_NE(real.comm(), nullptr);
    const clsComm& made = *real.comm();
    const auto held = makeSerialPort();  // held: a reference into a temporary would dangle
    const SerialPort& platforms = *held;
    EXPECT_EQ(typeid(made), typeid(platforms));
    EXPECT_NE(dynamic_cast<const SerialPort*>(&made), nullptr);
}

TEST_F(SiLabsControl, ANullSerialObjectIsObjectNotSet) {
    // A factory that returns a null pointer makes the constructor itself raise kObjectNotSet.
    Error e = CatchError([] { QuvexSiLabs broken([] { return std::shared_ptr<clsComm>(); }); });
    EXPECT_EQ(e.number, kObjectNotSet);
}

// Destroying the control is enough to close the port; no exit call is needed.
TEST_F(SiLabsControl, DestroyingTheControlClosesAPortLeftOpen) {
    comm->setPortOpen(true);
    control.reset();
    EXPECT_FALSE(comm->PortOpen());
}

}  // namespace
