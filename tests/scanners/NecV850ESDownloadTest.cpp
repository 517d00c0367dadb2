/*
 * Exercises the scanner module's firmware download against a simulated device on a virtual serial
 * line, in three variants: single pass, two-pass binary and two-pass S-record. Each NecDownload
 * helper starts a device model, writes the firmware file into the test folder and calls enter();
 * the test then calls download(). The assertions cover what the device stored at each target
 * address, the command letters it received, the six-byte program header, the per-block checksums,
 * the progress values and the write timing. Parameterised tables run the version-comparison
 * decisions and the failure paths, checking the exact error number, source and message of each.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "scanners/NecV850ESWire.h"
#include "scanners/NecV850ESFixture.h"
#include "support/SRecordWriter.h"

using namespace vantor;
using namespace vantor::testing;

// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace nec_download {

// Source name that every error raised by the download must carry; raisesError compares it exactly.
const char* kSource = "clsScanner.DownloadSoftware";
// The questions and the box are matched character for character against what the host records,
// including the double spaces.
const char* kBootOlder = "The Bootloader code in the file is older than in the scanner.  Overwrite anyway?";
const char* kBootSame = "The Bootloader code in the file is same as in the scanner.  Overwrite anyway?";
const char* kMainOlder = "The Main code in the file is older than in the scanner.  Overwrite anyway?";
const char* kMainSame = "The Main code in the file is same as in the scanner.  Overwrite anyway?";
const char* kNothingDone = "xxx - Bootloader and Main files are the same as currently in scanner.  No update done.";

// Copies the bytes one for one into a string, so a binary image can be written through dir.write.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
// Copies n bytes starting at `from`; the caller must keep from + n within b.
Bytes slice(const Bytes& b, size_t from, size_t n) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

// A single-pass image: versions at 0x408 (boot) and 0x2000 (main), identity at 0x40E.
Bytes singlePassImage(size_t size = 0x2000 + 0x320) {
    // The default size 0x2320 (8992 bytes) fills 36 blocks of 256: 35 full blocks and a last block
    // of 32 bytes.
    Bytes image = patternImage(size);
    put(image, 0x408, "B2.00");
    // The two identity bytes at 0x40E are set here so every image built by this helper carries the
    // same values.
    image[0x40E] = 0x00;
    image[0x40F] = 0x28;
    put(image, 0x2000, "M2.00");
    return image;
}

// The AVOCET_CP layout: 32 KiB boot loader, 216 KiB main code; versions at 0x100 and 0x8100.
Bytes avocetImage() {
    // 0x3E000 = 0x8000 + 0x36000, so the file splits into the 32 KiB boot part and the 216 KiB
    // main part.
    Bytes image = quietImage(0x3E000, 11);
    put(image, 0x100, "B2.00");
    put(image, 0x8100, "M2.00");
    return image;
}

class NecDownload : public NecTest {
protected:
    // Single-pass files default to record type '2' at base 0; the AVOCET_CP helper passes '3' with
    // base 0xFFFC0000.
    void loadMot(const Bytes& image, char type = '2', uint32_t base = 0) {
        verify(dir.write("fw.mot", SRecordWriter::file(image, type, base, 32)));
    }
    void loadBin(const Bytes& image) { verify(dir.write("fw.bin", text(image))); }

    // Each start helper follows the same order: start the device model, write the firmware file,
    // then enter().
    void startSinglePass(const Bytes& image, sim::DeviceOptions o = {}) {
        start(Kestrel_N, o);
        loadMot(image);
        enter();
    }
    void startAvocet(sim::DeviceOptions o = {}) {
        start(AVOCET_CP, o);
        loadMot(avocetImage(), '3', 0xFFFC0000);
        enter();
    }
    void startPetrel(const Bytes& image, sim::DeviceOptions o = {}) {
        start(Petrel_RevK, o);
        loadBin(image);
        enter();
    }
    // The six bytes after the n-th "P" the host sent after index `from`: target and length.
    Bytes programHeader(size_t from, int n = 1) {
        Bytes all = writtenSince(from);
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == 'P' && --n == 0) return slice(all, i + 1, 6);
        return {};
    }
};

// ---- One flash per variant -------------------------------------------------------------------

TEST_F(NecDownload, SinglePassWritesBootLoaderAndMainCodeFromAddressZero) {
    Bytes image = singlePassImage();
    startSinglePass(image);
    // Writes made while entering the module come before this mark, so programHeader sees only the
    // download.
    size_t mark = comm->writes().size();

    EXPECT_TRUE(download());

    // The boot version is read from the file at 0x408, where singlePassImage put "B2.00".
    EXPECT_EQ(module().gFileBootVersion, "B2.00");
    auto written = device->written();
    ASSERT_EQ(written.size(), 1u);
    // A single pass stores the whole image as one part at address 0.
    EXPECT_EQ(written[0x000000], image);
    EXPECT_EQ(device->commands(), "!SBP!!X");
    // Length 0x002320 is the full image size of 8992 bytes.
    EXPECT_EQ(programHeader(mark), (Bytes{0x00, 0x00, 0x00, 0x00, 0x23, 0x20}));
    EXPECT_TRUE(device->runningApplication());
    EXPECT_EQ(device->baudMismatches(), 0);
    EXPECT_TRUE(comm->PortOpen());

    // Progress: the start of each block over FileSize, then 100.
    size_t blocks = (image.size() + 255) / 256;
    // One entry per block plus a final 100. Entry k is k*256/(FileSize-1)*100; for k = 1 that is
    // 256/8991*100 ≈ 2.85.
    ASSERT_EQ(progress.download.size(), blocks + 1);
    for (size_t k = 0; k < blocks; ++k)
        EXPECT_FLOAT_EQ(progress.download[k], static_cast<float>(k * 256.0 / (image.size() - 1) * 100.0));
    EXPECT_EQ(progress.download.back(), 100.0f);

    // Each block ends with the sum of its bytes, high byte first.
    auto sums = checksumWrites();
    // Each block's sum is at most 256 * 255 = 0xFF00, so the two bytes hold it without truncation.
    ASSERT_EQ(sums.size(), blocks);
    for (size_t k = 0; k < blocks; ++k) {
        unsigned sum = 0;
        for (size_t i = k * 256; i < std::min(image.size(), (k + 1) * 256); ++i) sum += image[i];
        EXPECT_EQ(sums[k], (Bytes{static_cast<uint8_t>((sum >> 8) & 0xFF), static_cast<uint8_t>(sum & 0xFF)})) << k;
    }
}

TEST_F(NecDownload, TwoPassBinaryWritesTheLast12KiBAsBootLoaderThenRestartsForTheMainCode) {
    // In the binary variant the last 0x3000 bytes of the file are the boot loader and are written
    // first, to 0xFFB000; the first 0x1000 bytes follow as the main code at 0xFC0000.
    Bytes image = quietImage(0x4000, 5);
    startPetrel(image);
    size_t mark = comm->writes().size();

    EXPECT_TRUE(download());

    auto written = device->written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0xFFB000], slice(image, 0x1000, 0x3000));
    EXPECT_EQ(written[0xFC0000], slice(image, 0, 0x1000));
    EXPECT_EQ(device->passes()[0].target, 0xFFB000u);
    // The 'R' between the passes is followed by two 'C' probes before the second 'S' and 'P'.
    EXPECT_EQ(device->commands(), "!SBPRCCSP!!X");
    EXPECT_EQ(programHeader(mark, 1), (Bytes{0xFF, 0xB0, 0x00, 0x00, 0x30, 0x00}));
    EXPECT_EQ(programHeader(mark, 2), (Bytes{0xFC, 0x00, 0x00, 0x00, 0x10, 0x00}));
    EXPECT_EQ(device->baudMismatches(), 0);

    // The restart: port closed for a second, reopened at 9600, back to 115200 after the probe.
    EXPECT_EQ(comm->opens(), 2);
    auto& settings = comm->settingsHistory();
    ASSERT_GE(settings.size(), 4u);
    EXPECT_EQ(settings[settings.size() - 2], "9600,N,8,1");
    EXPECT_EQ(settings.back(), "115200,N,8,1");
    double resetAt = -1, firstProbeAt = -1;
    for (auto& w : comm->writes()) {
        if (w.data == Bytes{'R'} && resetAt < 0) resetAt = w.time;
        if (w.data == Bytes{'C'} && firstProbeAt < 0) firstProbeAt = w.time;
    }
    // The reset is written first and the first probe follows exactly one simulated second later.
    EXPECT_NEAR(firstProbeAt - resetAt, 1.0, 1e-6);

    // Progress of each pass over its own length: 12 boot blocks, then 4 main blocks.
    std::vector<float> expected;
    // Unlike the single pass, the binary passes divide by the pass length itself, not length − 1,
    // and use 1024-byte blocks: 0x3000/1024 = 12 boot entries, then 0x1000/1024 = 4 main entries
    // at 0, 25, 50 and 75.
    for (int k = 0; k < 12; ++k) expected.push_back(static_cast<float>(k * 1024.0 / 0x3000 * 100.0));
    expected.push_back(100);
    for (int k = 0; k < 4; ++k) expected.push_back(static_cast<float>(k * 25));
    expected.push_back(100);
    EXPECT_EQ(progress.download, expected);
}

TEST_F(NecDownload, TwoPassBinaryPausesFiftyMillisecondsAfterEachBlock) {
    startPetrel(quietImage(0x4000));
    EXPECT_TRUE(download());
    std::vector<double> blockStarts;
    for (auto& w : comm->writes())
        if (w.data == Bytes{nec::kXOn}) blockStarts.push_back(w.time);
    ASSERT_EQ(blockStarts.size(), 16u);
    // Only the gaps inside the boot pass are checked; the gap between blocks 11 and 12 spans the
    // restart.
    for (size_t k = 1; k < 12; ++k) EXPECT_NEAR(blockStarts[k] - blockStarts[k - 1], 0.050, 1e-6) << k;
}

TEST_F(NecDownload, TwoPassSRecordWritesBootLoaderAndMainCodeAroundAnExitAndRestart) {
    Bytes image = avocetImage();
    startAvocet();
    size_t mark = comm->writes().size();

    EXPECT_TRUE(download());

    auto written = device->written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0xFC0000], slice(image, 0, 0x8000));
    EXPECT_EQ(written[0xFC8000], slice(image, 0x8000, 0x36000));
    // This variant sends 'X' instead of 'R' between the passes, then probes and restarts the same
    // way.
    EXPECT_EQ(device->commands(), "!SBPXCCSP!!X");
    EXPECT_EQ(programHeader(mark, 1), (Bytes{0xFC, 0x00, 0x00, 0x00, 0x80, 0x00}));
    EXPECT_EQ(programHeader(mark, 2), (Bytes{0xFC, 0x80, 0x00, 0x03, 0x60, 0x00}));
    EXPECT_EQ(device->baudMismatches(), 0);
    EXPECT_EQ(progress.download.front(), 0.0f);
    EXPECT_EQ(progress.download.back(), 100.0f);
    // Blocks of 256 in both passes: 0x8000/256 = 128 plus 100, then 0x36000/256 = 864 plus 100,
    // 994 entries in all.
    EXPECT_EQ(progress.download.size(), 0x8000 / 256 + 1 + 0x36000 / 256 + 1);
}

// ---- Framing details ----------------------------------------------------------------------------

TEST_F(NecDownload, ThreeHundredBytesGoOutAsBlocksOf256And44WithProgressOverFileSize) {
    Bytes image = patternImage(300);
    startSinglePass(image);
    EXPECT_TRUE(download());
    // 300 bytes end before 0x408, so no boot version is found and the boot loader is written
    // without a question.
    EXPECT_EQ(module().gFileBootVersion, "");  // the file is too short to carry one: boot is written
    EXPECT_EQ(device->written()[0], image);
    EXPECT_EQ(checksumWrites().size(), 2u);
    ASSERT_EQ(progress.download.size(), 3u);
    EXPECT_EQ(progress.download[0], 0.0f);
    EXPECT_NEAR(progress.download[1], 85.62, 0.005);
    // 256/299*100 ≈ 85.62, the start of the second block over FileSize − 1.
    EXPECT_FLOAT_EQ(progress.download[1], static_cast<float>(256.0 / 299.0 * 100.0));
    EXPECT_EQ(progress.download[2], 100.0f);
}

TEST_F(NecDownload, ALengthOf0x01E000TravelsAsThreeBytesMostSignificantFirst) {
    Bytes image = patternImage(0x1E000);
    startSinglePass(image);
    size_t mark = comm->writes().size();
    EXPECT_TRUE(download());
    // 0x1E000 travels as 01 E0 00 after the three zero target bytes.
    EXPECT_EQ(programHeader(mark), (Bytes{0x00, 0x00, 0x00, 0x01, 0xE0, 0x00}));
    EXPECT_EQ(device->written()[0], image);
}

TEST_F(NecDownload, A256ByteBlockOfFFSumsTo0xFF00) {
    startSinglePass(Bytes(512, 0xFF));
    EXPECT_TRUE(download());
    // 256 * 0xFF = 65280 = 0xFF00 for each of the two blocks.
    EXPECT_EQ(checksumWrites(), (std::vector<Bytes>(2, Bytes{0xFF, 0x00})));
}

TEST_F(NecDownload, A1024ByteBlockOfFFSumsTo0xFC00) {
    startPetrel(Bytes(0x4000, 0xFF));
    EXPECT_TRUE(download());
    // 1024 * 0xFF = 0x3FC00; only the low 16 bits, 0xFC00, go on the wire, once for each of the 16
    // blocks.
    EXPECT_EQ(checksumWrites(), (std::vector<Bytes>(16, Bytes{0xFC, 0x00})));
}

TEST_F(NecDownload, ABlockAskedForAgainTwiceIsSentAgainAndAccepted) {
    sim::DeviceOptions o;
    // The device refuses block 2 twice, so two XOffs are sent and the block goes out three times:
    // 36 + 2 checksum writes.
    o.faults.resend("block 2", 2);
    Bytes image = singlePassImage();
    startSinglePass(image, o);
    EXPECT_TRUE(download());
    EXPECT_EQ(device->xoffsSent(), 2);
    EXPECT_EQ(checksumWrites().size(), (image.size() + 255) / 256 + 2);
    EXPECT_EQ(device->written()[0], image);
}

TEST_F(NecDownload, AWrongChecksumOnTheWireIsAnsweredXOffAndTheBlockRepeated) {
    // The line flips a data bit of the first block once; the scanner's sum check catches it.
    Bytes image = singlePassImage();
    startSinglePass(image);
    // Sits between the line and the device link and forwards every callback unchanged, except that
    // it flips bit 0 of the 20th single-byte write, once.
    struct FlipOnce : sim::VirtualComm::Peer {
        Peer* inner;
        int dataBytes = 0;
        bool flipped = false;
        void onOutput(const Bytes& data, sim::VirtualComm& line) override {
            Bytes d = data;
            // The comma joins both assignments into the one statement governed by the if.
            if (!flipped && d.size() == 1 && ++dataBytes == 20) d[0] ^= 0x01, flipped = true;
            inner->onOutput(d, line);
        }
        void onSettings(const LineSettings& s, sim::VirtualComm& line) override { inner->onSettings(s, line); }
        void onOpen(sim::VirtualComm& line) override { inner->onOpen(line); }
        void onClose(sim::VirtualComm& line) override { inner->onClose(line); }
    } flip;
    flip.inner = link.get();
    // flip is a local object, so the line's peer is set back to the device link before flip leaves
    // scope.
    comm->setPeer(&flip);
    EXPECT_TRUE(download());
    comm->setPeer(link.get());
    EXPECT_TRUE(flip.flipped);
    EXPECT_EQ(device->xoffsSent(), 1);
    EXPECT_EQ(device->written()[0], image);
}

// ---- Version decisions --------------------------------------------------------------------------

struct VersionCase {
    // One row of the decision table. The scanner versions go to the device options, the file
    // versions and the force flag to the module, userMode to enter(), and answers are queued for
    // the host's questions in order. targets lists the parts written, in order; asksMain expects a
    // 'U' command.
    const char* name;
    int32_t model;
    const char* fileBoot;
    const char* scannerBoot;
    bool userMode;
    bool force;
    const char* fileMain;
    const char* scannerMain;
    std::vector<bool> answers;
    std::vector<std::string> questions;
    std::vector<uint32_t> targets;  // the parts written, in order; none: "X" and the box
    bool asksMain;
};

class NecVersions : public NecDownload, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(NecVersions, DecideWhatIsWrittenAndWhatIsAsked) {
    const VersionCase& c = GetParam();
    sim::DeviceOptions o;
    // The simulated device reports these as its current boot and main versions.
    o.extra["bootVersion"] = c.scannerBoot;
    o.extra["mainVersion"] = c.scannerMain;
    start(c.model, o);
    if (c.model == AVOCET_CP)
        loadMot(avocetImage(), '3', 0xFFFC0000);
    else
        loadMot(singlePassImage());
    // The file versions are set on the module after the file is loaded and before enter().
    module().gFileBootVersion = c.fileBoot;
    module().gFileMainVersion = c.fileMain;
    module().gForceBootLoaderReplace = c.force;
    enter(c.userMode);
    host.answers.assign(c.answers.begin(), c.answers.end());

    EXPECT_TRUE(download());

    EXPECT_EQ(host.questions, c.questions);
    std::vector<uint32_t> targets;
    for (auto& p : device->passes()) targets.push_back(p.target);
    EXPECT_EQ(targets, c.targets);
    // 'U' appears among the device commands exactly when the row expects the main version to be
    // queried.
    EXPECT_EQ(device->commands().find('U') != std::string::npos, c.asksMain);
    // With nothing written, the run must end with 'X', send no program command and show only the
    // nothing-done box.
    if (c.targets.empty()) {
        EXPECT_EQ(host.boxes, std::vector<std::string>{kNothingDone});
        EXPECT_EQ(device->commands().back(), 'X');
        EXPECT_EQ(device->commands().find('P'), std::string::npos);
    } else {
        EXPECT_TRUE(host.boxes.empty());
        for (auto& p : device->passes()) EXPECT_TRUE(p.complete);
    }
}

// Single-pass targets are 0 for the whole image or 0x2000 for main code alone; AVOCET_CP writes
// its boot part at 0xFC0000 and its main part at 0xFC8000.
const uint32_t kAll = 0x000000, kMain = 0x002000, kCpBoot = 0xFC0000, kCpMain = 0xFC8000;

// In these rows a single pass writes everything without asking when the boot versions are equal,
// and writes main code alone at 0x2000 after a declined boot. The two-pass rows ask even on equal
// versions and ask even with force set. Only in user mode is the main version compared, and
// declining every question writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, NecVersions,
    ::testing::Values(
        VersionCase{"SingleBootNewer", Kestrel_N, "B2.00", "B1.00", true, false, "M1.00", "M1.00", {}, {}, {kAll}, false},
        VersionCase{"SingleOtherLine", Kestrel_N, "A0.01", "B1.00", false, false, "", "", {}, {}, {kAll}, false},
        VersionCase{"SingleEmptyFileVersion", Kestrel_N, "", "B1.00", false, false, "", "", {}, {}, {kAll}, false},
        VersionCase{"SingleSameNotAsked", Kestrel_N, "B1.00", "B1.00", false, false, "", "", {}, {}, {kAll}, false},
        VersionCase{"SingleOlderYes", Kestrel_N, "B0.90", "B1.00", false, false, "", "", {true}, {kBootOlder}, {kAll},
                    false},
        VersionCase{"SingleOlderNoMainAlways", Kestrel_N, "B0.90", "B1.00", false, false, "", "", {false},
                    {kBootOlder}, {kMain}, false},
        VersionCase{"SingleForceReplacesOlder", Kestrel_N, "B0.90", "B1.00", true, true, "M1.00", "M1.00", {}, {},
                    {kAll}, false},
        VersionCase{"SingleUserModeMainNewer", Kestrel_N, "B0.90", "B1.00", true, false, "M2.00", "M1.00", {false},
                    {kBootOlder}, {kMain}, true},
        VersionCase{"SingleUserModeMainSameNotAsked", Kestrel_N, "B1.00", "B1.10", true, false, "M1.00", "M1.00",
                    {false}, {kBootOlder}, {kMain}, true},
        VersionCase{"SingleAllDeclined", Kestrel_N, "B0.90", "B1.00", true, false, "M0.90", "M1.00", {false, false},
                    {kBootOlder, kMainOlder}, {}, true},
        VersionCase{"TwoPassBootNewer", AVOCET_CP, "B2.00", "B1.00", true, false, "M1.00", "M1.00", {}, {},
                    {kCpBoot, kCpMain}, false},
        VersionCase{"TwoPassSameAskedYes", AVOCET_CP, "B1.00", "B1.00", false, false, "", "", {true}, {kBootSame},
                    {kCpBoot, kCpMain}, false},
        VersionCase{"TwoPassSameAskedNo", AVOCET_CP, "B1.00", "B1.00", false, false, "", "", {false}, {kBootSame},
                    {kCpMain}, false},
        VersionCase{"TwoPassForceIgnored", AVOCET_CP, "B0.90", "B1.00", false, true, "", "", {false}, {kBootOlder},
                    {kCpMain}, false},
        VersionCase{"TwoPassMainSameDeclined", AVOCET_CP, "B1.00", "B1.00", true, false, "M1.00", "M1.00",
                    {false, false}, {kBootSame, kMainSame}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures -----------------------------------------------------------------------------------

enum class Variant { Single, Binary, SRecord };

struct DownloadFailure {
    // One failure case. arrange injects the fault into the device options before start; number and
    // description must match the raised error exactly, boxes lists the expected message boxes, and
    // lastWrite must be the final write on the line.
    const char* name;
    Variant variant;
    std::function<void(sim::DeviceOptions&)> arrange;
    int32_t number;
    std::string description;
    std::vector<std::string> boxes;
    Bytes lastWrite;  // what the host sent last: nothing follows the failure
};

class NecDownloadFailures : public NecDownload, public ::testing::WithParamInterface<DownloadFailure> {};

TEST_P(NecDownloadFailures, RaiseTheExactErrorAndLeaveThePortOpen) {
    const DownloadFailure& c = GetParam();
    sim::DeviceOptions o;
    // The options must be arranged before the start helper, which passes them to the device model.
    c.arrange(o);
    switch (c.variant) {
        case Variant::Single: startSinglePass(singlePassImage(), o); break;
        case Variant::Binary: startPetrel(patternImage(0x4000), o); break;
        case Variant::SRecord: startAvocet(o); break;
    }
    // raisesError also checks the error's source against kSource.
    EXPECT_TRUE(raisesError([&] { download(); }, c.number, kSource, c.description));
    EXPECT_EQ(host.boxes, c.boxes);
    // A failed download keeps the port open.
    EXPECT_TRUE(comm->PortOpen());
    EXPECT_EQ(comm->writes().back().data, c.lastWrite);
}

// The checksum word of the block of `size` bytes at `from`.
Bytes checksumOf(const Bytes& image, size_t from, size_t size) {
    // The same 16-bit word the scanner expects: sum of the bytes, high byte first, carry above bit
    // 15 dropped.
    unsigned sum = 0;
    for (size_t i = from; i < from + size; ++i) sum += image[i];
    return Bytes{static_cast<uint8_t>((sum >> 8) & 0xFF), static_cast<uint8_t>(sum & 0xFF)};
}

// The returned byte follows in hex without padding, as in "13." or "0x0.".
const char* kChecksum = "The scanner could not validate the checksum and returned 0x";

// In the XOff rows the third refusal ends the download, so the last write is the refused block's
// checksum. Single-pass block 3 starts at offset 512. Binary block 1 starts at 0x1000, because the
// boot pass sends the file's tail first. Block 13 of the binary is the first block of main code,
// at offset 0. The ProgramRefusedSingle box shows 0x15 as 21.
INSTANTIATE_TEST_SUITE_P(
    Table, NecDownloadFailures,
    ::testing::Values(
        DownloadFailure{"ProgramRefusedSingle", Variant::Single, [](auto& o) { o.faults.answer("program", 0x15); },
                        8000, "The scanner encountered an error while trying to enter Program mode and returned 0x15.",
                        {"bytReceived = 21, iErr = 0"}, Bytes{'P'}},
        DownloadFailure{"ProgramRefusedBinary", Variant::Binary, [](auto& o) { o.faults.answer("program", 0x00); },
                        8000, "The scanner encountered an error while trying to enter Program mode and returned 0x0.",
                        {}, Bytes{'P'}},
        DownloadFailure{"LengthRefused", Variant::Single, [](auto& o) { o.faults.answer("length", 0x00); }, 8000,
                        "The scanner encountered an error while trying to write the program length.  Value returned: "
                        "0x0.",
                        {}, Bytes{0x20}},
        DownloadFailure{"XOffThreeTimes", Variant::Single, [](auto& o) { o.faults.resend("block 3", 3); }, 8000,
                        std::string(kChecksum) + "13.", {}, checksumOf(singlePassImage(), 512, 256)},
        DownloadFailure{"XOffThreeTimesBinary", Variant::Binary, [](auto& o) { o.faults.resend("block 1", 3); }, 8000,
                        std::string(kChecksum) + "13.", {}, checksumOf(patternImage(0x4000), 0x1000, 1024)},
        DownloadFailure{"BlockAnsweredNak", Variant::SRecord, [](auto& o) { o.faults.answer("block 2", 0x15); }, 8000,
                        std::string(kChecksum) + "15.", {}, checksumOf(avocetImage(), 256, 256)},
        DownloadFailure{"FirstAckRefused", Variant::Single, [](auto& o) { o.faults.answer("done-ack 1", 0x00); }, 8000,
                        "The scanner did not respond correctly to the ACK command and returned 0x0.", {}, Bytes{nec::kAck}},
        DownloadFailure{"SecondAckRefused", Variant::Binary, [](auto& o) { o.faults.answer("done-ack 2", 0x13); },
                        8000, "The scanner did not respond correctly to the (2nd) ACK command and returned 0x13.", {}, Bytes{nec::kAck}},
        DownloadFailure{"RestartSilentBinary", Variant::Binary, [](auto& o) { o.faults.silent("restart"); }, 8000,
                        "The scanner fail to re-start after reset command.", {}, Bytes{'C'}},
        DownloadFailure{"RestartSilentSRecord", Variant::SRecord, [](auto& o) { o.faults.silent("restart"); }, 7005,
                        "The scanner did not respond to the baud rate command in time.", {}, Bytes{0x09}},
        DownloadFailure{"BaudAfterRestartRefused", Variant::SRecord,
                        [](auto& o) { o.faults.answer("restart-baud", 0x00); }, 7003,
                        "The scanner encountered an error while trying to change baud rate and returned 0x0.", {}, Bytes{0x09}},
        DownloadFailure{"BootVersionSilent", Variant::Single, [](auto& o) { o.faults.silent("boot-version"); }, 7005,
                        "The scanner did not respond to the Bootloader version command in time.", {}, Bytes{'B'}},
        DownloadFailure{"BlockSilent", Variant::Binary, [](auto& o) { o.faults.silent("block 13"); }, 7005,
                        "The scanner did not respond to block 1 of the main code in time.", {}, checksumOf(patternImage(0x4000), 0, 1024)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The restart probe ---------------------------------------------------------------------------

TEST_F(NecDownload, ASilentRestartCostsTenProbesBeforeTheBinaryDownloadGivesUp) {
    // With the restart unanswered, the binary download sends exactly ten probes after 'R' and then
    // raises 8000.
    sim::DeviceOptions o;
    o.faults.silent("restart");
    startPetrel(patternImage(0x4000), o);
    EXPECT_TRUE(raisesNumber([&] { download(); }, 8000));
    std::string commands = device->commands();
    EXPECT_EQ(commands.substr(commands.find('R')), "R" + std::string(10, 'C'));
    // Each probe: a one-to-two-second read time-out and 100 ms.
    const auto& w = comm->writes();
    ASSERT_GE(w.size(), 10u);
    std::vector<double> probes;
    for (size_t k = w.size() - 10; k < w.size(); ++k) {
        EXPECT_EQ(w[k].data, Bytes{'C'});
        probes.push_back(w[k].time);
    }
    for (size_t k = 1; k < probes.size(); ++k) {
        // Each gap is a read time-out of one to two seconds plus a 100 ms pause, so 1.1 to 2.1 s.
        EXPECT_GT(probes[k] - probes[k - 1], 1.1 - 1e-6);
        EXPECT_LE(probes[k] - probes[k - 1], 2.1 + 1e-6);
    }
}

TEST_F(NecDownload, AScannerSlowToRestartIsWaitedFor) {
    // A 4.5 s restart makes the early probes arrive while the device is down; it records only the
    // two probes it answered.
    sim::DeviceOptions o = withOption("restartMs", "4500");
    Bytes image = quietImage(0x4000);
    startPetrel(image, o);
    EXPECT_TRUE(download());
    EXPECT_EQ(device->written()[0xFC0000], slice(image, 0, 0x1000));
    // The probes sent while the scanner was still starting went unanswered; the last two confirmed it.
    EXPECT_GT(countWritten('C'), 2u);
    EXPECT_EQ(std::count(device->commands().begin(), device->commands().end(), 'C'), 2);
}

TEST_F(NecDownload, AnXOnThatIsNeverConfirmedEndsTheProbeAfterTenHalfAnswers) {
    sim::DeviceOptions o;
    // Every even-numbered probe is answered 0x00, so each probe pair gets only half an answer;
    // after ten such pairs the binary download gives up with 20 probes sent.
    for (int n = 2; n <= 40; n += 2) o.faults.answer("probe " + std::to_string(n), 0x00);
    startPetrel(patternImage(0x4000), o);
    EXPECT_TRUE(raisesError([&] { download(); }, 8000, kSource, "The scanner fail to re-start after reset command."));
    EXPECT_EQ(std::count(device->commands().begin(), device->commands().end(), 'C'), 20);
}

TEST_F(NecDownload, TheSRecordDownloadGoesOnAfterAnUnconfirmedProbe) {
    sim::DeviceOptions o;
    // The same unconfirmed probes do not stop the S-record variant, which goes on to write the
    // main code.
    for (int n = 2; n <= 40; n += 2) o.faults.answer("probe " + std::to_string(n), 0x00);
    Bytes image = avocetImage();
    startAvocet(o);
    EXPECT_TRUE(download());
    EXPECT_EQ(std::count(device->commands().begin(), device->commands().end(), 'C'), 20);
    EXPECT_EQ(device->written()[0xFC8000], slice(image, 0x8000, 0x36000));
}

// ---- Lengths that do not fit -------------------------------------------------------------------

TEST_F(NecDownload, AnImageWhosePartExceedsThreeLengthBytesIsRefusedBeforeAnythingIsSent) {
    // The main part is the size minus the 0x3000 boot region: 0x1000000 = 16777216, one more than
    // the three length bytes can carry.
    Bytes image(0x1000000 + 0x3000, 0x5A);
    startPetrel(image);
    size_t mark = comm->writes().size();
    EXPECT_TRUE(raisesError([&] { download(); }, 4007, kSource,
                            "The firmware image is too large for this scanner: the main code holds 16777216 bytes, "
                            "but at most 16777215 can be sent.  Please select the correct file for this scanner."));
    // The size check runs before the first write of the download.
    EXPECT_EQ(comm->writes().size(), mark);
}

TEST_F(NecDownload, AnImageShorterThanTheBootLoaderRegionIsRefusedBeforeTheProgramCommand) {
    // 0x2000 = 8192 bytes is below the 0x3000 boot region, so the download stops after the boot
    // version query 'B' and before 'P'.
    startPetrel(patternImage(0x2000));
    size_t mark = comm->writes().size();
    EXPECT_TRUE(raisesError([&] { download(); }, 4007, kSource,
                            "The firmware image holds only 8192 bytes, too few to contain the boot loader for this "
                            "scanner.  Please select the correct file for this scanner."));
    EXPECT_EQ(writtenSince(mark), Bytes{'B'});
}

TEST_F(NecDownload, TheLargestImageThatFitsIsNotRefused) {
    // 0xFFFFFF bytes of main code is the most the length bytes carry; the check must let it by.
    startPetrel(Bytes(0xFFFFFF + 0x3000, 0x00));
    // Only the announcement matters here: the scanner refuses the first block of the main code.
    device->faults.answer("block 13", 0x15);
    EXPECT_TRUE(raisesNumber([&] { download(); }, 8000));
    ASSERT_EQ(device->passes().size(), 2u);
    EXPECT_EQ(device->passes()[1].target, 0xFC0000u);
    // The second pass is recorded with its full length even though its first block is refused.
    EXPECT_EQ(device->passes()[1].length, 0xFFFFFFu);
}

}  // namespace nec_download
