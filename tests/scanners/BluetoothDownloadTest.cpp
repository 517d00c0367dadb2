/*
 * Tests the Bluetooth download against a simulated cradle model: whole flashes, the scanner's
 * choice of image, versioned packages, device selection, bank commands, the finish byte and the
 * per-packet block protocol. Most tests first load package entries as files, then connect a
 * BluetoothCradleModel with options and an optional FaultPlan, then flash (true for user mode,
 * false for boot-loader mode). They then read what the model recorded (write order, written
 * images, erases, selections, exits), the failure, the host's questions and boxes, and the
 * progress lists. BlockProtocol skips flash and calls SelectDevice and ProgramSelectedDevice
 * itself, comparing every write from the 'P' command on with packets rebuilt in the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "support/BluetoothRig.h"
#include "support/ErrorAssert.h"

using namespace vantor;
using namespace vantor::testing;

namespace {

// Joins the lines of multi-line error texts exactly as the control builds them, so the expected
// strings compare byte for byte.
const std::string CRLF = "\r\n";
// Opens every data packet in the block protocol, and is also the byte the finish check falls back
// on when the scanner stays silent.
constexpr uint8_t XON = 0x11;

// Shared images: the scanner image for identity 000A, a device-2 image and a cradle image; the
// tests only compare them with what the model records as written.
const Bytes kScanner0 = QuvImages::scanner(0x000A);
const Bytes kDevice2 = QuvImages::withIdentity({0, 0, 0}, 1400, 22);
const Bytes kCradle = QuvImages::withIdentity({0x12}, 1500, 33);

class BluetoothDownload : public BluetoothRig {
protected:
    // The error the last flash ended with, as (number, source, description).
    ::testing::AssertionResult failedWith(int32_t number, const std::string& source, const std::string& description) {
        // An empty failure means the last flash ended without an error, which is itself a mismatch
        // here.
        if (!failure) return ::testing::AssertionFailure() << "no error";
        // All three fields must match exactly; several cases below carry the whole error text in
        // the source and pass an empty description.
        if (failure->number == number && failure->source == source && failure->description == description)
            return ::testing::AssertionSuccess();
        // On a mismatch the actual triple is printed, so the failing assertion shows what the
        // control really raised.
        return ::testing::AssertionFailure() << "(" << failure->number << ", \"" << failure->source << "\", \""
                                             << failure->description << "\")";
    }

    // Progress must end at exactly 100, never step backwards (is_sorted checks non-decreasing
    // order) and never drop below 0.
    void expectMonotoneTo100(const std::vector<float>& values) {
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.back(), 100.0f);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        EXPECT_GE(*std::min_element(values.begin(), values.end()), 0.0f);
    }
};

// ---- whole downloads ----------------------------------------------------------------------------------

TEST_F(BluetoothDownload, UserModeWritesScannerDeviceTwoAndCradle) {
    // Entries 0, 2 and 3 land on devices "1", "2" and "3"; the order of the writes is checked as
    // well as their contents.
    load({{0, mot(kScanner0)}, {2, mot(kDevice2)}, {3, cradleMot(kCradle)}});
    auto& m = connect();
    ASSERT_TRUE(flash(true)) << failure->description;

    EXPECT_EQ(m.writeOrder(), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(written("1"), kScanner0);
    EXPECT_EQ(written("2"), kDevice2);
    EXPECT_EQ(written("3"), kCradle);
    // The scanner image is placed from address 0, the device-2 and cradle images from 0x8000.
    EXPECT_EQ(m.image("1")->start, 0u);
    EXPECT_EQ(m.image("2")->start, 0x8000u);
    EXPECT_EQ(m.image("3")->start, 0x8000u);
    // Only device 1 is erased; the other devices are written without an erase command.
    EXPECT_EQ(m.erased(), std::set<int>{1});
    EXPECT_EQ(m.selections(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(m.exits(), std::vector<std::string>{"END"});
    EXPECT_TRUE(m.recordReturned());
    EXPECT_TRUE(m.protocolErrors().empty()) << m.protocolErrors().front();
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_EQ(progress.file.front(), 0.0f);
    expectMonotoneTo100(progress.file);
    EXPECT_EQ(progress.download.front(), 0.0f);
    // Download progress restarts at 0 for each device, so reaching 100 exactly three times means
    // each of the three devices finished.
    EXPECT_EQ(std::count(progress.download.begin(), progress.download.end(), 100.0f), 3);
    EXPECT_TRUE(host.questions.empty());
}

// Cradle bank entries 9, 10 and 12 become banks 0, 1 and 3 of device 3; entry 11 is absent, so
// there is no bank 2, and one bank-count command announces three banks.
TEST_F(BluetoothDownload, CradleBanksGoOutOneByOne) {
    const Bytes bank0 = QuvImages::withIdentity({0x12}, 1300, 40);
    const Bytes bank1 = QuvImages::pattern(700, 41);
    const Bytes bank3 = QuvImages::pattern(129, 43);
    load({{0, mot(kScanner0)}, {9, cradleMot(bank0)}, {10, cradleMot(bank1)}, {12, cradleMot(bank3)}});
    auto& m = connect();
    ASSERT_TRUE(flash(true)) << failure->description;
    EXPECT_EQ(m.bankCounts(), std::vector<int>{3});
    EXPECT_EQ(m.writeOrder(), (std::vector<std::string>{"1", "3b0", "3b1", "3b3"}));
    EXPECT_EQ(written("3b0"), bank0);
    EXPECT_EQ(written("3b1"), bank1);
    EXPECT_EQ(written("3b3"), bank3);
    EXPECT_TRUE(m.protocolErrors().empty());
    // The banks join the device count only when step 3 finds them, so the overall figure steps back
    // there; it still ends at 100 and never leaves 0 to 100.
    EXPECT_EQ(progress.file.back(), 100.0f);
    // Unlike expectMonotoneTo100, this only bounds each value, since the figure is allowed to step
    // back when the banks are counted.
    for (float p : progress.file) EXPECT_TRUE(p >= 0.0f && p <= 100.0f) << p;
}

// Boot-loader mode writes device 5 before device 4, erases nothing, and sends the wake word the
// model records as "TTTGE" when this cradle option is set.
TEST_F(BluetoothDownload, BootLoaderModeWritesDeviceFiveThenFour) {
    const Bytes boot = QuvImages::withIdentity({0x1E}, 1350, 50);
    const Bytes four = QuvImages::withIdentity({0, 0, 0}, 2000, 51);
    load({{4, mot(four)}, {5, cradleMot(boot)}});
    auto& m = connect(options({{"cradle-id", "12"}}));
    ASSERT_TRUE(flash(false)) << failure->description;
    EXPECT_EQ(m.wakeWord(), "TTTGE");
    EXPECT_EQ(m.selections(), (std::vector<int>{5, 4}));
    EXPECT_EQ(m.writeOrder(), (std::vector<std::string>{"5", "4"}));
    EXPECT_EQ(written("5"), boot);
    EXPECT_EQ(written("4"), four);
    EXPECT_TRUE(m.erased().empty());
    EXPECT_TRUE(m.protocolErrors().empty());
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(BluetoothDownload, UserModeWithOnlyDeviceTwo) {
    load({{2, mot(kDevice2)}});
    auto& m = connect();
    ASSERT_TRUE(flash(true));
    EXPECT_EQ(m.writeOrder(), std::vector<std::string>{"2"});
    EXPECT_EQ(m.selections(), std::vector<int>{2});
    expectMonotoneTo100(progress.file);
}

// Boot-loader mode only takes entries 5 and 4; with just entry 0 loaded, flash returns false
// without recording any error and writes nothing.
TEST_F(BluetoothDownload, EmptyDeviceListsReturnFalse) {
    load({{0, mot(kScanner0)}});
    auto& m = connect();
    EXPECT_FALSE(flash(false));  // boot-loader mode writes entries 5 and 4 only
    EXPECT_FALSE(failure);
    EXPECT_TRUE(m.writeOrder().empty());
    EXPECT_EQ(m.wakeWord(), "FLASH");
}

// ---- the scanner's preparation ------------------------------------------------------------------------

struct PrepCase {
    const char* name;
    // Identity per entry, used to build a distinct scanner image for each.
    std::map<int, uint16_t> scannerEntries;  // entry 0 or 6 -> the image's identity
    std::map<std::string, std::string> extra;
    std::string scannerId;
    // -1 in refusal cases, where nothing reaches device 1.
    int written;  // the entry whose image device 1 receives, or -1
    // 0 means the flash must succeed; any other value is the expected error number.
    int32_t error;
    std::string source;
    // The word the model saw at close: "END" on success and "X" after a refusal in these cases.
    std::string exit;
};
// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const PrepCase& c, std::ostream* os) { *os << c.name; }

class ScannerPreparation : public BluetoothDownload, public ::testing::WithParamInterface<PrepCase> {};

TEST_P(ScannerPreparation, ChoosesTheImageOrRefusesTheScanner) {
    const PrepCase& c = GetParam();
    std::map<int, Bytes> entries;
    std::map<int, Bytes> images;
    // Each entry gets its own fill seed (n + 60), so written("1") tells entry 0's image from entry
    // 6's.
    for (auto& [n, id] : c.scannerEntries) {
        images[n] = QuvImages::scanner(id, 4200, static_cast<uint8_t>(n + 60));
        entries[n] = mot(images[n]);
    }
    load(entries);
    auto& m = connect(options(c.extra, c.scannerId));
    bool ok = flash(true);
    if (c.error == 0) {
        EXPECT_TRUE(ok);
        EXPECT_FALSE(failure) << failure->source << failure->description;
        EXPECT_EQ(written("1"), images[c.written]);
        EXPECT_EQ(m.erased(), std::set<int>{1});
    } else {
        // Refusals put the whole error text in the source and leave the description empty.
        EXPECT_TRUE(failedWith(c.error, c.source, ""));
        EXPECT_TRUE(m.writeOrder().empty());
    }
    EXPECT_EQ(m.exits(), std::vector<std::string>{c.exit});
    EXPECT_TRUE(m.protocolErrors().empty()) << m.protocolErrors().front();
}

// First line of the decode-board refusal; the cases append the scanner's and the file's identities
// after CRLF.
const std::string kDecode = "The decode board for the software is different than the attached software.";

// Entry 6 is chosen over entry 0 when the scanner and device code call for it, and a scanner that
// does not answer the ID query counts as 000A, as the "Scanner: 000A" text in the silent-scanner
// refusal shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerPreparation,
    ::testing::Values(
        PrepCase{"MatchingScanner", {{0, 0x000A}}, {}, "000A", 0, 0, "", "END"},
        PrepCase{"LongHeaderFor0015", {{0, 0x0015}}, {{"device-code", "15"}}, "0015", 0, 0, "", "END"},
        PrepCase{"EntrySixStandsIn", {{0, 0x000A}, {6, 0x0015}}, {{"device-code", "15"}}, "0015", 6, 0, "", "END"},
        PrepCase{"EntrySixByDeviceCode", {{6, 0x0015}}, {{"device-code", "15"}}, "0015", 6, 0, "", "END"},
        PrepCase{"EntrySixByLoneScannerCode", {{0, 0x000A}, {6, 0x0015}}, {{"cradle", "0"}, {"device-code", "02"}},
                 "0015", 6, 0, "", "END"},
        PrepCase{"SilentScannerCountsAs000A", {{0, 0x000A}}, {{"scanner-answers-id", "0"}}, "000A", 0, 0, "", "END"},
        PrepCase{"OtherDecodeBoard", {{0, 0x000A}}, {}, "000B", -1, 6005,
                 kDecode + CRLF + "Scanner: 000B" + CRLF + "File: 000A", "X"},
        PrepCase{"SilentScannerWithOtherFile", {{0, 0x000B}}, {{"scanner-answers-id", "0"}}, "000B", -1, 6005,
                 kDecode + CRLF + "Scanner: 000A" + CRLF + "File: 000B", "X"},
        PrepCase{"CradleCannotFlashIt", {{0, 0x0015}}, {{"device-code", "0A"}}, "0015", -1, 6005,
                 "The cradle does not support flashing the connected scanner.", "X"}),
    [](const auto& info) { return std::string(info.param.name); });

// A 0x15 answer to the first erase acknowledgement ends the flash with 5000 before any device is
// written, device 2 included.
TEST_F(BluetoothDownload, ScannerEraseFailureEndsTheDownload) {
    load({{0, mot(kScanner0)}, {2, mot(kDevice2)}});
    auto& m = connect(options({}, "", sim::FaultPlan{}.answer("erase-ack1", 0x15)));
    EXPECT_FALSE(flash(true));
    EXPECT_TRUE(failedWith(5000, "clsBluetooth.EraseHitachiSoftware", "The scanner rejected the erase command."));
    EXPECT_TRUE(m.writeOrder().empty());
}

// Versioned packages (entry 7): the scanner's versions decide what is written.
struct VersionCase {
    const char* name;
    std::string scannerBoot, scannerMain;
    std::vector<bool> answers;
    int questions;     // 0, 1 (boot) or 2 (boot and main)
    int write;         // 0 nothing, 1 the whole image, 2 the main code only
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionedScanner : public BluetoothDownload, public ::testing::WithParamInterface<VersionCase> {};

const std::string kBootQuestion =
    "The Bootloader code in the file is the same as or older than the currently in scanner.  Overwrite anyway?";
const std::string kMainQuestion =
    "The Main code in the file is the same as or older than the currently in scanner.  Overwrite anyway?";

// File holds boot V2.00 and main M2.00; the model reports the scanner's versions through the
// options, and host.answers supplies the replies to the overwrite questions in order.
TEST_P(VersionedScanner, AsksBeforeWritingOlderCode) {
    const VersionCase& c = GetParam();
    const Bytes image = QuvImages::versioned("V2.00", 0x000A, "M2.00");
    load({{7, mot(image)}});
    ASSERT_TRUE(module().gPackageHasEntry7);
    auto& m = connect(options({{"boot-version", c.scannerBoot}, {"main-version", c.scannerMain}, {"long-header", "1"}}));
    for (bool a : c.answers) host.answers.push_back(a);
    ASSERT_TRUE(flash(true)) << failure->description;

    std::vector<std::string> questions{kBootQuestion, kMainQuestion};
    // Truncating the list keeps the first c.questions entries, so the boot question, when asked,
    // always comes before the main one.
    questions.resize(static_cast<size_t>(c.questions));
    EXPECT_EQ(host.questions, questions);
    // Versioned packages are written without any erase command.
    EXPECT_TRUE(m.erased().empty());
    EXPECT_TRUE(m.protocolErrors().empty()) << m.protocolErrors().front();
    // Declining both questions writes nothing and ends with a single box, yet flash still returns
    // true, as the assertion above requires.
    if (c.write == 0) {
        EXPECT_TRUE(m.writeOrder().empty());
        EXPECT_EQ(host.boxes, std::vector<std::string>{"Bootloader and Main files are the same as or older then the "
                                                       "currently in scanner.  No update done."});
        return;
    }
    EXPECT_TRUE(host.boxes.empty());
    ASSERT_EQ(m.writeOrder(), std::vector<std::string>{"1"});
    if (c.write == 1) {
        EXPECT_EQ(m.image("1")->start, 0u);
        EXPECT_EQ(written("1"), image);
    } else {
        // A main-only write starts at 0x2000 and carries the image's bytes from that offset to its
        // end.
        EXPECT_EQ(m.image("1")->start, 0x2000u);
        EXPECT_EQ(written("1"), Bytes(image.begin() + 0x2000, image.end()));
    }
}

// Traced: scanner V1.00 is older, so no question and the whole image is written; V2.00 equals the
// file, so the boot question is asked and "no" leaves only the newer main code (M1.00 older than
// M2.00), written without asking; V3.00 with M2.00 asks both.
INSTANTIATE_TEST_SUITE_P(Cases, VersionedScanner,
                         ::testing::Values(VersionCase{"NewerBootLoader", "V1.00", "M1.00", {}, 0, 1},
                                           VersionCase{"SameBootLoaderOverwrite", "V2.00", "M1.00", {true}, 1, 1},
                                           VersionCase{"NewerMainCodeOnly", "V2.00", "M1.00", {false}, 1, 2},
                                           VersionCase{"OlderBootSameMainOverwrite", "V3.00", "M2.00", {false, true}, 2, 2},
                                           VersionCase{"NothingNewer", "V2.00", "M2.00", {false, false}, 2, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A versioned image for 000A on a 000B scanner is refused with 6005; the model sees "END" here,
// not the "X" of the preparation refusals.
TEST_F(BluetoothDownload, VersionedImageForAnotherDecodeBoard) {
    load({{7, mot(QuvImages::versioned("V2.00", 0x000A, "M2.00"))}});
    auto& m = connect(options({{"long-header", "1"}}, "000B"));
    EXPECT_FALSE(flash(true));
    EXPECT_TRUE(failedWith(6005, kDecode + CRLF + "Scanner: 000B" + CRLF + "File: 000A", ""));
    EXPECT_EQ(m.exits(), std::vector<std::string>{"END"});
}

// A silent answer to the boot-version query ends with 7005 before anything is written.
TEST_F(BluetoothDownload, SilentVersionQueryIsNamed) {
    load({{7, mot(QuvImages::versioned("V2.00", 0x000A, "M2.00"))}});
    connect(options({{"long-header", "1"}}, "", sim::FaultPlan{}.silent("boot-version")));
    EXPECT_FALSE(flash(true));
    EXPECT_TRUE(failedWith(7005, "clsBluetooth.DownloadSoftware",
                           "The scanner did not report the version of its boot loader."));
}

// ---- selection and bank commands ------------------------------------------------------------------------

struct SelectCase {
    const char* name;
    std::vector<int> entries;
    // The device whose select command the model answers with 0x15.
    int refused;
    std::vector<std::string> writes;
    std::string error;  // "" for success
};
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class Selection : public BluetoothDownload, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(Selection, SkipsADeviceUnlessItIsTheLastOrTheCradle) {
    const SelectCase& c = GetParam();
    std::map<int, Bytes> all{{0, mot(kScanner0)}, {2, mot(kDevice2)}, {3, cradleMot(kCradle)}};
    std::map<int, Bytes> entries;
    for (int n : c.entries) entries[n] = all[n];
    load(entries);
    // The fault key names the device number, so "select 1" refuses device 1.
    auto& m = connect(options({}, "", sim::FaultPlan{}.answer("select " + std::to_string(c.refused), 0x15)));
    bool ok = flash(true);
    EXPECT_EQ(ok, c.error.empty());
    if (!c.error.empty()) {
        EXPECT_TRUE(failedWith(1, "clsBluetooth.DownloadSoftware", c.error));
    }
    EXPECT_EQ(m.writeOrder(), c.writes);
    if (ok) expectMonotoneTo100(progress.file);
}

// A refused device is skipped when another device follows; when the refused one is the last
// selected, the flash fails with error number 1 after the earlier devices were written (the Cradle
// case writes "1" first).
INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(SelectCase{"ScannerSkipped", {0, 2}, 1, {"2"}, ""},
                      SelectCase{"DeviceTwoSkipped", {0, 2, 3}, 2, {"1", "3"}, ""},
                      SelectCase{"OnlyDevice", {0}, 1, {}, "The current device (1) is unable to be programmed."},
                      SelectCase{"Cradle", {0, 3}, 3, {"1"}, "The current device (3) is unable to be programmed."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BluetoothDownload, BankCommandsMustBeAcknowledged) {
    const Bytes bank0 = QuvImages::withIdentity({0x12}, 1300, 40);
    load({{9, cradleMot(bank0)}, {10, cradleMot(QuvImages::pattern(300, 1))}});
    // A refused bank count ends the flash with 6001.
    connect(options({}, "", sim::FaultPlan{}.answer("bank-count", 0x15)));
    flash(true);
    EXPECT_TRUE(failedWith(6001, "clsBluetooth.DownloadSoftware",
                           "The scanner can not receive the total number of banks and returned 0x15."));

    // The second connect starts a fresh model over the same loaded entries; refusing bank 1 with
    // 0x7 leaves only bank 0 written.
    auto& m = connect(options({}, "", sim::FaultPlan{}.answer("bank 1", 0x7)));
    flash(true);
    EXPECT_TRUE(failedWith(6001, "clsBluetooth.DownloadSoftware",
                           "The scanner can not receive the total number of bank  and returned 0x7."));
    EXPECT_EQ(m.writeOrder(), std::vector<std::string>{"3b0"});
}

// ---- the finish check ------------------------------------------------------------------------------------

TEST_F(BluetoothDownload, FinishMustBeO) {
    load({{2, mot(kDevice2)}});
    // 'N' (0x4E) is refused; user mode prints the byte with a "+" prefix, while boot-loader mode
    // below prints it as "0x".
    connect(options({}, "", sim::FaultPlan{}.answer("finish 2", 'N')));
    EXPECT_FALSE(flash(true));
    EXPECT_TRUE(failedWith(6006, "The scanner responded with +4E when the device was finished flashing.", ""));

    // No answer at all: the byte read last (the XON for the sum) stands in.
    connect(options({}, "", sim::FaultPlan{}.silent("finish 2")));
    // With no answer the stale XON (0x11) from the last sum read is the byte reported.
    flash(true);
    EXPECT_TRUE(failedWith(6006, "The scanner responded with +11 when the device was finished flashing.", ""));

    load({{4, mot(QuvImages::withIdentity({0, 0, 0}))}});
    connect(options({}, "", sim::FaultPlan{}.answer("finish 4", 'N')));
    EXPECT_FALSE(flash(false));
    EXPECT_TRUE(failedWith(6006, "The scanner responded with 0x4E when the device was finished flashing.", ""));
}

// ---- the block protocol, one device at a time -------------------------------------------------------------

class BlockProtocol : public BluetoothDownload {
protected:
    // Loads image as entry 2 and selects device 2, ready to program it.
    sim::BluetoothCradleModel& ready(const Bytes& image, sim::FaultPlan faults = {}) {
        // Puts the control in user mode and selects device 2, so program() starts right at the
        // program command.
        load({{2, mot(image)}});
        auto& m = connect(options({}, "", std::move(faults)));
        enter(true);
        EXPECT_TRUE(bt.SelectDevice(2));
        return m;
    }
    // Programs entry 2's file on device 2; failures surface as raised errors, which raisesError
    // catches.
    void program() { bt.ProgramSelectedDevice(entry(2), 2); }

    // The writes from the program command on.
    std::vector<Bytes> writesFromProgram() const {
        std::vector<Bytes> out;
        bool started = false;
        // started latches at the first write that is exactly one 'P' byte, and every write from
        // then on is kept, the 'P' included.
        for (auto& w : comm->writes()) {
            started = started || w.data == Bytes{'P'};
            if (started) out.push_back(w.data);
        }
        return out;
    }

    // What the protocol should write after the header for image, packet by packet.
    static std::vector<Bytes> expectedPackets(const Bytes& image, int resendPacket = -1, int resends = 0) {
        // Rebuilds the stream: per 128-byte slice an XON write, one write per data byte and the
        // low byte of the slice's sum; a resent packet repeats whole, and every send adds its sum
        // to the total.
        std::vector<Bytes> out;
        uint32_t total = 0;
        for (size_t a = 0; a < image.size(); a += 128) {
            size_t end = std::min(image.size(), a + 128);
            uint32_t sum = std::accumulate(image.begin() + static_cast<long>(a), image.begin() + static_cast<long>(end), 0u);
            // resendPacket is a packet index, so 1 means the slice starting at byte 128.
            int sends = static_cast<int>(a / 128) == resendPacket ? resends + 1 : 1;
            for (int s = 0; s < sends; ++s) {
                out.push_back({XON});
                for (size_t i = a; i < end; ++i) out.push_back({image[i]});
                out.push_back({static_cast<uint8_t>(sum & 0xFF)});
                total += sum;
            }
        }
        // The closing total goes out as two bytes, high then low, so only its low 16 bits are
        // sent.
        out.push_back({static_cast<uint8_t>(total >> 8 & 0xFF), static_cast<uint8_t>(total & 0xFF)});
        return out;
    }
};

// 300 bytes split into slices of 128, 128 and 44; the header carries start 0x8000 and length
// 0x012C.
TEST_F(BlockProtocol, ThreeHundredBytesGoOutAs128And128And44) {
    const Bytes image = QuvImages::pattern(300, 70);
    auto& m = ready(image);
    program();
    auto w = writesFromProgram();
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(w[0], Bytes{'P'});
    EXPECT_EQ(w[1], (Bytes{0x80, 0x00}));
    EXPECT_EQ(w[2], (Bytes{0x01, 0x2C}));  // 300
    EXPECT_EQ(std::vector<Bytes>(w.begin() + 3, w.end()), expectedPackets(image));
    // Each sum byte goes out 25 ms after its packet's acknowledgement came.
    const auto& all = comm->writes();
    // Index in all writes of packet 0's XON: the writes before the program command, plus the 'P'
    // and two header writes.
    size_t first = all.size() - w.size() + 3;
    // From that XON, packet 0's sum sits at +129 (after 128 data bytes), packet 1's at +259 and
    // the 44-byte packet's at +305; each must follow the write before it by at least 25 ms, with a
    // small tolerance.
    for (size_t sumAt : {first + 129, first + 259, first + 305})
        EXPECT_GE(all[sumAt].time - all[sumAt - 1].time, 0.0249) << sumAt;
    EXPECT_EQ(written("2"), image);
    EXPECT_TRUE(m.protocolErrors().empty());
    EXPECT_EQ(progress.download.front(), 0.0f);
    EXPECT_EQ(progress.download.back(), 100.0f);
}

TEST_F(BlockProtocol, PacketSumIsItsLowByte) {
    // Sum 0xFF + 0xFF + 0x01 = 0x1FF: the packet sum byte is 0xFF and the two-byte total is 0x01,
    // 0xFF.
    const Bytes image{0xFF, 0xFF, 0x01};  // 0x1FF
    ready(image);
    program();
    auto w = writesFromProgram();
    EXPECT_EQ(w[2], (Bytes{0x00, 0x03}));
    EXPECT_EQ(std::vector<Bytes>(w.begin() + 3, w.end()),
              (std::vector<Bytes>{{XON}, {0xFF}, {0xFF}, {0x01}, {0xFF}, {0x01, 0xFF}}));
    EXPECT_EQ(written("2"), image);
}

TEST_F(BlockProtocol, ResentPacketsCountInTheBankSumOncePerSend) {
    const Bytes image = QuvImages::pattern(600, 71);
    // The model asks five times to resend packet 1, so the expected stream holds six copies and
    // the total counts each of them.
    auto& m = ready(image, sim::FaultPlan{}.resend("sum 2.1", 5));
    program();
    auto w = writesFromProgram();
    EXPECT_EQ(std::vector<Bytes>(w.begin() + 3, w.end()), expectedPackets(image, 1, 5));
    EXPECT_EQ(written("2"), image);
    EXPECT_TRUE(m.protocolErrors().empty());
}

TEST_F(BlockProtocol, SixthResendOfAPacketIsRefused) {
    ready(QuvImages::pattern(600, 72), sim::FaultPlan{}.resend("sum 2.2", 6));
    // A sixth request for packet 2 is refused, the text naming its first byte, 2 × 128 = 256.
    EXPECT_TRUE(raisesError([&] { program(); }, 6003, "clsBluetooth.ProgramSelectedDevice",
                            "The scanner requested that the current packet (256) be sent more than 5 times."));
}

TEST_F(BlockProtocol, WholeImageIsResentOnRequest) {
    const Bytes image = QuvImages::pattern(400, 73);
    auto& m = ready(image, sim::FaultPlan{}.resend("total 2", 5));
    program();
    EXPECT_EQ(written("2"), image);
    // Five resend requests for the whole image mean six attempts in all, the last accepted.
    EXPECT_EQ(m.image("2")->attempts, 6);
    EXPECT_TRUE(m.protocolErrors().empty());
}

TEST_F(BlockProtocol, SixthResendOfTheImageIsRefused) {
    ready(QuvImages::pattern(400, 74), sim::FaultPlan{}.resend("total 2", 6));
    EXPECT_TRUE(raisesError([&] { program(); }, 6003, "clsBluetooth.ProgramSelectedDevice",
                            "The scanner requested that the firmware be sent more than 5 times."));
}

// Device 2 announces its length in 16 bits: the largest image it can take goes out whole, one byte
// more is refused before the program command instead of reaching the device as a length of 0.
TEST_F(BlockProtocol, LargestLengthTheFieldHoldsGoesOutWhole) {
    const Bytes largest = QuvImages::pattern(65535, 76);
    ready(largest);
    program();
    auto w = writesFromProgram();
    ASSERT_GE(w.size(), 3u);
    // 65535 fits the 16-bit length field as 0xFF, 0xFF and goes out whole.
    EXPECT_EQ(w[2], (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(written("2"), largest);
}

TEST_F(BlockProtocol, LengthTheFieldCannotHoldIsRefusedBeforeTheProgramCommand) {
    ready(QuvImages::pattern(65536, 77));
    EXPECT_TRUE(raisesError([&] { program(); }, 6002, "clsBluetooth.ProgramSelectedDevice",
                            "The firmware for this device is 65536 bytes; its length field holds at most 65535 "
                            "bytes, so it was not sent."));
    // The refusal comes before the program command, so no 'P' or any later byte was written.
    EXPECT_TRUE(writesFromProgram().empty());
}

TEST_F(BlockProtocol, NoFileWritesNothing) {
    ready(QuvImages::pattern(10, 1));
    size_t before = comm->writes().size();
    // A null file returns without writing a single byte to the port.
    bt.ProgramSelectedDevice(nullptr, 2);
    EXPECT_EQ(comm->writes().size(), before);
}

struct StageCase {
    const char* name;
    sim::FaultPlan faults;
    int32_t number;
    std::string source;
    std::string description;
};
void PrintTo(const StageCase& c, std::ostream* os) { *os << c.name; }

class StageFailures : public BlockProtocol, public ::testing::WithParamInterface<StageCase> {};

// Each case injects one fault at a named stage of a 300-byte download and expects the matching
// error triple.
TEST_P(StageFailures, NameTheStage) {
    const StageCase& c = GetParam();
    ready(QuvImages::pattern(300, 75), c.faults);
    EXPECT_TRUE(raisesError([&] { program(); }, c.number, c.source, c.description));
}

const std::string kDownload = "clsBluetooth.DownloadSoftware";
const std::string kProgram = "clsBluetooth.ProgramSelectedDevice";

// Silence at a stage is reported with the DownloadSoftware source; packet "data 2.1" names byte
// 128 and "sum 2.2" names byte 256.
INSTANTIATE_TEST_SUITE_P(
    TimeOuts, StageFailures,
    ::testing::Values(
        StageCase{"Program", sim::FaultPlan{}.silent("program 2"), 6001, kDownload,
                  "The scanner did not acknowledge the program command."},
        StageCase{"Header", sim::FaultPlan{}.silent("header 2"), 6002, kDownload,
                  "The scanner did not acknowledge the starting address or length."},
        StageCase{"Packet", sim::FaultPlan{}.silent("data 2.1"), 6003, kDownload,
                  "The scanner did not acknowledge the packet starting at byte 128."},
        StageCase{"PacketSum", sim::FaultPlan{}.silent("sum 2.2"), 6007, kDownload,
                  "The scanner did not acknowledge the checksum for the packet starting at byte 256."},
        StageCase{"Total", sim::FaultPlan{}.silent("total 2"), 6004, kDownload,
                  "The scanner did not acknowledge the checksum for the download."}),
    [](const auto& info) { return std::string(info.param.name); });

// A wrong answer is reported with the ProgramSelectedDevice source and the byte the scanner
// returned, such as 0x15 or 0xA.
INSTANTIATE_TEST_SUITE_P(
    WrongAnswers, StageFailures,
    ::testing::Values(
        StageCase{"Program", sim::FaultPlan{}.answer("program 2", 0x15), 6001, kProgram,
                  "The scanner rejected the program command and returned 0x15."},
        StageCase{"Header", sim::FaultPlan{}.answer("header 2", 0x15), 6002, kProgram,
                  "The scanner rejected the starting address or file length and returned 0x15."},
        StageCase{"Packet", sim::FaultPlan{}.answer("data 2.0", 0x15), 6003, kProgram,
                  "The scanner encountered an error while writing a block and returned 0x15."},
        StageCase{"PacketSum", sim::FaultPlan{}.answer("sum 2.0", 0x15), 6007, kProgram,
                  "The scanner could not validate the checksum for the selected packet and returned 0x15."},
        StageCase{"Total", sim::FaultPlan{}.answer("total 2", 0xA), 6004, kProgram,
                  "The scanner could not validate the checksum and returned 0xA."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
