// The Kestrel protocol against the simulated Kestrel scanner, on virtual time.
#include <gtest/gtest.h>

#include <functional>

#include "control/ProtocolFactory.h"
#include "control/PylonX.h"
#include "files/clsBinFile.h"
#include "files/clsMotFile.h"
#include "files/clsTabFile.h"
#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "scanners/clsKestrel.h"
#include "sim/KestrelModel.h"
#include "support/ErrorAssert.h"
#include "support/SRecordWriter.h"
#include "support/ScratchFolder.h"
#include "support/SimBench.h"
#include "support/VirtualTime.h"

namespace vantor {
// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace kestrel {

using sim::DeviceOptions;
using sim::KestrelModel;
using testing::raisesError;
using testing::ScratchFolder;
using testing::SimBench;
using testing::SRecordWriter;

// The four-byte boot image the simulated Kestrel loader receives in boot-loader mode.
const std::string kBootText = "0A0B0C0D";

// Byte i is (i*31 + seed) mod 256, e.g. with seed 7: 7, 38, 69; a different seed keeps a table
// distinct from the image.
Bytes pattern(size_t n, int seed = 7) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 31 + seed) & 0xFF);
    return b;
}

// Drives the Kestrel protocol against the simulated Kestrel scanner on virtual time, with scratch
// files for the firmware and table.
class KestrelTest : public testing::VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        module().gBootFlashBaudRate = 9600;
        module().gScannerModel = 1;
    }

    // The scanner at the far end of the line and a protocol object that talks to it.
    void connect(DeviceOptions options = {}) {
        // Every call replaces the bench and makes a new protocol object, so loops start each case
        // from a clean scanner.
        bench = std::make_unique<SimBench<KestrelModel>>(clock, std::make_unique<KestrelModel>(options));
        kestrel = std::make_shared<clsKestrel>();
        kestrel->setCommObject(bench->comm);
        kestrel->setFlashEventProxy(bench->proxy);
    }

    // Writes name.mot (and name.tab when a table is given) and verifies it.
    std::string load(const Bytes& image, const Bytes& table = {}, const std::string& name = "fw") {
        // The table is written under the same base name as the .mot file, which is how VerifyFile
        // finds it; with no table, any earlier name.tab stays on disk.
        std::string mot = folder.write(name + ".mot", SRecordWriter::file(image));
        if (!table.empty()) folder.write(name + ".tab", std::string(table.begin(), table.end()));
        bool save = false;
        kestrel->VerifyFile(mot, save);
        return mot;
    }

    void enterBootLoaderMode() {
        std::string boot = kBootText;
        kestrel->EnterProgramMode(false, boot, false);
    }

    // Everything written since `from` Output calls.
    Bytes writtenSince(size_t from) {
        // Concatenates the data of every Output from index `from` onwards, whatever their sizes.
        Bytes out;
        for (size_t i = from; i < bench->comm->writes().size(); ++i) {
            const Bytes& d = bench->comm->writes()[i].data;
            out.insert(out.end(), d.begin(), d.end());
        }
        return out;
    }

    KestrelModel& model() { return *bench->model; }

    ScratchFolder folder;
    std::unique_ptr<SimBench<KestrelModel>> bench;
    std::shared_ptr<clsKestrel> kestrel;
};

// Progress as a percentage of the last byte index, e.g. pct(128, 299) is about 42.8.
float pct(double done, double last) { return static_cast<float>(done / last * 100.0); }

TEST_F(KestrelTest, ACompleteFlashInBootLoaderModeLeavesTheFilesImageInTheScanner) {
    connect();
    Bytes image = pattern(300), table = pattern(130, 99);
    load(image, table);

    // The full order: handshake, erase, firmware, table, exit.
    enterBootLoaderMode();
    kestrel->EraseMemory();
    std::string err;
    ASSERT_TRUE(kestrel->DownloadSoftware(err)) << err;
    EXPECT_EQ(err, "");
    kestrel->DownloadTable();
    kestrel->ExitProgramMode();

    EXPECT_EQ(model().bootImage(), (Bytes{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(model().erases(), 1);
    EXPECT_EQ(model().programStart(), 0);
    EXPECT_EQ(model().programmed(), image);
    auto mot = std::dynamic_pointer_cast<clsMotFile>(kestrel->File());
    ASSERT_NE(mot, nullptr);
    // FileSize is the last index, so i runs over every byte of the image.
    for (int32_t i = 0; i <= mot->FileSize(); ++i) ASSERT_EQ(model().programmed().at(i), mot->GetByte(i));
    // 300 bytes in blocks of 128 gives 128, 128 and the remaining 44.
    EXPECT_EQ(model().blocks(), (std::vector<int>{128, 128, 44}));
    EXPECT_TRUE(model().checksumOk());
    EXPECT_EQ(model().table(), table);
    // The table goes to address 0x0400 in the scanner.
    EXPECT_EQ(model().tableAddress(), 0x0400);
    EXPECT_TRUE(model().tableComplete());
    EXPECT_EQ(model().exits(), 1);
    EXPECT_EQ(model().protocolErrors(), 0);
    EXPECT_FALSE(bench->comm->PortOpen());

    // Firmware: 0 before the command, one report per block, 100; then the table likewise.
    EXPECT_EQ(bench->progress.download,
              (std::vector<float>{0, 0, pct(128, 299), pct(256, 299), 100, 0, 0, pct(128, 129), 100}));
    EXPECT_EQ(bench->progress.boot.front(), 0);
    EXPECT_EQ(bench->progress.boot.back(), 100);
}

TEST_F(KestrelTest, ACompleteFlashInUserModeNeedsNoBootLoader) {
    connect();
    Bytes image = pattern(1000, 3);
    load(image);

    std::string unused;
    // In user mode the boot text is not used, so an empty one is passed and no boot progress is
    // reported.
    kestrel->EnterProgramMode(true, unused, false);
    EXPECT_TRUE(kestrel->UserMode());
    kestrel->EraseMemory();
    std::string err;
    ASSERT_TRUE(kestrel->DownloadSoftware(err)) << err;
    kestrel->DownloadTable();  // no table file: nothing goes out
    kestrel->ExitProgramMode();

    EXPECT_TRUE(model().bootImage().empty());
    EXPECT_EQ(model().programmed(), image);
    EXPECT_TRUE(model().checksumOk());
    // The table address stays -1 because no table command reached the scanner.
    EXPECT_EQ(model().tableAddress(), -1);
    EXPECT_EQ(model().exits(), 1);
    EXPECT_TRUE(bench->progress.boot.empty());
}

TEST_F(KestrelTest, TheWireCarriesEachDataByteOnItsOwnAndTheSumLast) {
    connect();
    load(Bytes{0xFF, 0xFF});
    enterBootLoaderMode();
    size_t mark = bench->comm->writes().size();
    std::string err;
    ASSERT_TRUE(kestrel->DownloadSoftware(err)) << err;
    // "I" asks for the identity, "P" starts programming, then the start 0x0000 and length 0x0002
    // as words with the high byte first, XON, the data, and the sum 0xFF + 0xFF = 0x01FE.
    EXPECT_EQ(writtenSince(mark), (Bytes{'I', 'P', 0x00, 0x00, 0x00, 0x02, 0x11, 0xFF, 0xFF, 0x01, 0xFE}));
    const auto& w = bench->comm->writes();
    // "I", "P", two words, XON, two data bytes one at a time, the sum.
    ASSERT_EQ(w.size() - mark, 8u);
    EXPECT_EQ(w[mark + 5].data, Bytes{0xFF});
    EXPECT_EQ(w[mark + 6].data, Bytes{0xFF});
}

TEST_F(KestrelTest, ScannersThatAnswer0001Or0003Or0004GetSmallBlocks) {
    // The identity the scanner answers sets the block size: 0001, 0003 and 0004 get 32-byte
    // blocks, so 70 bytes go as 32, 32, 6, while 0002 and 000C take all 70 bytes in one block.
    for (std::string id : {"0001", "0003", "0004", "0002", "000C"}) {
        SCOPED_TRACE(id);
        DeviceOptions o;
        o.id = id;
        connect(o);
        Bytes image = pattern(70);
        load(image);
        enterBootLoaderMode();
        kestrel->EraseMemory();
        std::string err;
        ASSERT_TRUE(kestrel->DownloadSoftware(err)) << err;
        bool small = id == "0001" || id == "0003" || id == "0004";
        std::vector<int> blocks = small ? std::vector<int>{32, 32, 6} : std::vector<int>{70};
        EXPECT_EQ(model().blocks(), blocks);
        EXPECT_EQ(model().programmed(), image);
        if (small) {
            EXPECT_EQ(bench->progress.download, (std::vector<float>{0, 0, pct(32, 69), pct(64, 69), 100}));
        }
    }
}

TEST_F(KestrelTest, AnImageOfOneByteGoesInOneBlock) {
    connect();
    load(Bytes{0x42});
    enterBootLoaderMode();
    kestrel->EraseMemory();
    std::string err;
    ASSERT_TRUE(kestrel->DownloadSoftware(err)) << err;
    EXPECT_EQ(model().programmed(), Bytes{0x42});
    // One block at offset 0 reports 0, and the closing report is 100.
    EXPECT_EQ(bench->progress.download, (std::vector<float>{0, 0, 100}));
}

struct DownloadFailure {
    std::string name;
    std::function<void(sim::FaultPlan&)> fault;
    std::string strErr;
};

TEST_F(KestrelTest, EveryDownloadFailureEndsInFalseWithItsOwnExplanation) {
    const std::string p = "clsKestrel.DownloadSoftware:  ";
    // Fault keys name a block by its first byte offset, so "block 128" is the second block of a
    // 300-byte image.
    std::vector<DownloadFailure> cases = {
        {"program refused", [](sim::FaultPlan& f) { f.answer("program", 0x15); },
         p + "The scanner rejected the program command and returned 0x15."},
        {"header refused", [](sim::FaultPlan& f) { f.answer("program-header", 0x07); },
         p + "The scanner rejected the starting address or file length and returned 0x7."},
        {"block refused", [](sim::FaultPlan& f) { f.answer("block 128", 0x15); },
         p + "The scanner encountered an error while writing a block and returned 0x15."},
        {"sum refused", [](sim::FaultPlan& f) { f.answer("checksum", 0x15); },
         p + "The scanner could not validate the checksum and returned 0x15."},
        {"program unanswered", [](sim::FaultPlan& f) { f.silent("program"); },
         p + "The scanner did not acknowledge the program command."},
        {"header unanswered", [](sim::FaultPlan& f) { f.silent("program-header"); },
         p + "The scanner did not acknowledge the starting address or length."},
        {"first block unanswered", [](sim::FaultPlan& f) { f.silent("block 0"); },
         p + "The scanner did not acknowledge the packet starting at byte 0."},
        {"third block unanswered", [](sim::FaultPlan& f) { f.silent("block 256"); },
         p + "The scanner did not acknowledge the packet starting at byte 256."},
        {"sum unanswered", [](sim::FaultPlan& f) { f.silent("checksum"); },
         p + "The scanner did not acknowledge the checksum for the download."},
        // ".," and the boot-loader handshake take 10 bytes; "I", "P" and the header follow, then
        // the first block of 129 bytes: the line dies inside the second block.
        {"line dropped", [](sim::FaultPlan& f) { f.dropAfter(10 + 1 + 1 + 4 + 129 + 10); },
         p + "The scanner did not acknowledge the packet starting at byte 128."},
        {"identity unanswered", [](sim::FaultPlan& f) { f.silent("id"); },
         "clsScanner.GetScannerID:  An error occured while trying to read the ID byte from the scanner."},
    };
    for (const DownloadFailure& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceOptions o;
        c.fault(o.faults);
        connect(o);
        load(pattern(300));
        enterBootLoaderMode();
        // err starts with a value so the check shows it is overwritten by each failure's text.
        std::string err = "before";
        EXPECT_FALSE(kestrel->DownloadSoftware(err));
        EXPECT_EQ(err, c.strErr);
    }
}

TEST_F(KestrelTest, ABlockTimeOutWaitsFiveSecondsAndNoProgressFollowsAFailure) {
    DeviceOptions o;
    o.faults.silent("block 256");
    connect(o);
    load(pattern(300));
    enterBootLoaderMode();
    std::string err;
    double start = clock.now();
    EXPECT_FALSE(kestrel->DownloadSoftware(err));
    // The block wait runs more than five seconds, allowing up to 6.1 s.
    EXPECT_GT(clock.now() - start, 5.0);
    EXPECT_LE(clock.now() - start, 6.1);
    // The reports for blocks 0 and 128 and the start of block 256 arrive, but nothing follows the
    // time-out.
    EXPECT_EQ(bench->progress.download, (std::vector<float>{0, 0, pct(128, 299), pct(256, 299)}));
}

TEST_F(KestrelTest, ADownloadOfAFileThatIsNoSRecordFileRaisesTypeMismatchBeforeSending) {
    connect();
    // A binary file in place of an S-record file makes the download raise error 13 before writing
    // anything, leaving err untouched.
    kestrel->setFile(std::make_shared<clsBinFile>());
    enterBootLoaderMode();
    size_t mark = bench->comm->writes().size();
    std::string err = "untouched";
    EXPECT_TRUE(testing::raisesNumber([&] { kestrel->DownloadSoftware(err); }, 13));
    EXPECT_EQ(err, "untouched");
    EXPECT_EQ(bench->comm->writes().size(), mark);
}

struct RaisedFailure {
    std::string name;
    std::function<void(sim::FaultPlan&)> fault;
    int32_t number;
    std::string source;
    std::string description;
};

TEST_F(KestrelTest, EveryEraseFailureRaisesItsOwnError) {
    const std::string s = "clsKestrel.EraseMemory";
    // 0x15 at either acknowledgement gives 5000; any other byte gives 5001 with the byte in hex;
    // silence gives 5001 under a different source.
    std::vector<RaisedFailure> cases = {
        {"first reply NAK", [](sim::FaultPlan& f) { f.answer("erase-ack1", 0x15); }, 5000, s,
         "The scanner rejected the erase command."},
        {"second reply NAK", [](sim::FaultPlan& f) { f.answer("erase-ack2", 0x15); }, 5000, s,
         "The scanner rejected the erase command."},
        {"first reply odd", [](sim::FaultPlan& f) { f.answer("erase-ack1", 0x07); }, 5001, s,
         "The scanner encountered an error while processing the erase and returned 0x7."},
        {"second reply odd", [](sim::FaultPlan& f) { f.answer("erase-ack2", 0xEE); }, 5001, s,
         "The scanner encountered an error while processing the erase and returned 0xEE."},
        {"no first reply", [](sim::FaultPlan& f) { f.silent("erase-ack1"); }, 5001, "clsKestrel.EraseMemroy",
         "The scanner did not successfully erase the old firmware."},
        {"no second reply", [](sim::FaultPlan& f) { f.silent("erase-ack2"); }, 5001, "clsKestrel.EraseMemroy",
         "The scanner did not successfully erase the old firmware."},
    };
    for (const RaisedFailure& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceOptions o;
        c.fault(o.faults);
        connect(o);
        enterBootLoaderMode();
        EXPECT_TRUE(raisesError([&] { kestrel->EraseMemory(); }, c.number, c.source, c.description));
    }
}

TEST_F(KestrelTest, EraseWaitsFiftyMillisecondsThenAsksForEverything) {
    connect();
    enterBootLoaderMode();
    size_t mark = bench->comm->writes().size();
    double start = clock.now();
    kestrel->EraseMemory();
    // The erase asks for everything with 'E' 0xFF 0xFF, and the first byte leaves 50 ms after the
    // call.
    EXPECT_EQ(writtenSince(mark), (Bytes{'E', 0xFF, 0xFF}));
    EXPECT_NEAR(bench->comm->writes()[mark].time - start, 0.050, 1e-6);
    for (uint8_t b : model().flash()) ASSERT_EQ(b, 0xFF);
}

TEST_F(KestrelTest, AnEraseThatTakesAboutThreeSecondsTimesOut) {
    DeviceOptions slow;
    // The model takes 2900 ms to erase, which still fits the 3000 ms wait.
    slow.extra["eraseMs"] = "2900";
    connect(slow);
    enterBootLoaderMode();
    kestrel->EraseMemory();  // within the whole-second rounding of the 3000 ms wait

    DeviceOptions silent;
    silent.faults.silent("erase-ack1");
    connect(silent);
    enterBootLoaderMode();
    double start = clock.now();
    EXPECT_TRUE(testing::raisesNumber([&] { kestrel->EraseMemory(); }, 5001));
    // A silent scanner is given up on after more than three seconds, within 4.1 s.
    EXPECT_GT(clock.now() - start, 3.0);
    EXPECT_LE(clock.now() - start, 4.1);
}

TEST_F(KestrelTest, EveryTableFailureRaisesItsOwnError) {
    const std::string s = "clsKestrel.DownloadTable";
    std::vector<RaisedFailure> cases = {
        {"command refused", [](sim::FaultPlan& f) { f.answer("table", 0x15); }, 6001, s,
         "The scanner rejected the table command and returned 0x15."},
        {"header refused", [](sim::FaultPlan& f) { f.answer("table-header", 0x15); }, 6002, s,
         "The scanner rejected the starting address or file length and returned 0x15."},
        {"block refused", [](sim::FaultPlan& f) { f.answer("table-block 0", 0x13); }, 6003, s,
         "The scanner encountered an error while writing a block and returned 0x13."},
        {"command unanswered", [](sim::FaultPlan& f) { f.silent("table"); }, 6001, s,
         "The scanner did not acknowledge the table command."},
        {"header unanswered", [](sim::FaultPlan& f) { f.silent("table-header"); }, 6002, s,
         "The scanner did not acknowledge the starting address or length."},
        {"second block unanswered", [](sim::FaultPlan& f) { f.silent("table-block 128"); }, 6003, s,
         "The scanner did not acknowledge the packet starting at byte 128."},
    };
    for (const RaisedFailure& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceOptions o;
        c.fault(o.faults);
        connect(o);
        // A 200-byte table goes in two blocks, starting at bytes 0 and 128.
        load(pattern(16), pattern(200, 5));
        enterBootLoaderMode();
        EXPECT_TRUE(raisesError([&] { kestrel->DownloadTable(); }, c.number, c.source, c.description));
    }
}

TEST_F(KestrelTest, TheTableFileIsTheMotFilesNameWithTab) {
    connect();
    // The extension is recognised in any case; the table keeps the lower-case "tab".
    folder.write("FW.MOT", SRecordWriter::file(pattern(10)));
    folder.write("FW.tab", "table");
    bool save = false;
    kestrel->VerifyFile(folder.path("FW.MOT"), save);
    ASSERT_NE(kestrel->TableFile(), nullptr);
    // The five-byte table reports its last index, 4.
    EXPECT_EQ(kestrel->TableFile()->FileSize(), 4);

    // Verifying a file without a table drops the earlier one; DownloadTable then sends nothing.
    load(pattern(10), {}, "other");
    EXPECT_EQ(kestrel->TableFile(), nullptr);
    kestrel->DownloadTable();
    // No program mode was entered and nothing was written, so an absent table sends nothing at
    // all.
    EXPECT_TRUE(bench->comm->writes().empty());

    // Any other extension is left alone.
    folder.write("fw.bin", "xx");
    kestrel->VerifyFile(folder.path("fw.bin"), save);
    // The .bin file is ignored, so the size is still the last index of the ten-byte other.mot.
    EXPECT_EQ(kestrel->FileSize(), 9);
}

TEST_F(KestrelTest, TheFileMembersReportTheFirmwareFile) {
    connect();
    // 4097 bytes reach index 0x1000, so the base number at 0xFF0 and the identity at 0xFFE and
    // 0xFFF lie inside the image.
    Bytes image = pattern(4097);  // base number and identity are read from images past 4096 bytes
    const std::string base = "AB123";
    std::copy(base.begin(), base.end(), image.begin() + 0xFF0);
    image[0xFFE] = 0x12;
    image[0xFFF] = 0x0A;
    std::string text = SRecordWriter::header("KESTREL1") + "\n";
    std::string body = SRecordWriter::file(image);
    // The writer's own first line is dropped, and the header naming KESTREL1 takes its place.
    text += body.substr(body.find('\n') + 1);
    std::string path = folder.write("named.mot", text);
    bool save = false;
    kestrel->VerifyFile(path, save);

    EXPECT_EQ(kestrel->FileName(), "KESTREL1");
    EXPECT_EQ(kestrel->FileBaseNumber(), "AB123");
    // The identity bytes 0x12 and 0x0A read as "120A", and the size 4096 is the last index of 4097
    // bytes.
    EXPECT_EQ(kestrel->FileID(), "120A");
    EXPECT_EQ(kestrel->FileSize(), 4096);
    EXPECT_FALSE(bench->progress.verify.empty());  // the relay reached the file

    // A protocol object given this file reports the same.
    clsKestrel other;
    // The second object is given the same file object and reports the same name, identity and
    // size.
    other.setFile(kestrel->File());
    EXPECT_EQ(other.FileName(), "KESTREL1");
    EXPECT_EQ(other.FileID(), "120A");
    EXPECT_EQ(other.FileSize(), 4096);
}

TEST_F(KestrelTest, EraseAllStaysTrueAndUploadDoesNothing) {
    connect();
    EXPECT_TRUE(kestrel->EraseAll());
    // Setting EraseAll to false has no effect, and the erase still sends 'E' 0xFF 0xFF.
    kestrel->setEraseAll(false);
    EXPECT_TRUE(kestrel->EraseAll());
    enterBootLoaderMode();
    size_t mark = bench->comm->writes().size();
    kestrel->EraseMemory();
    EXPECT_EQ(writtenSince(mark), (Bytes{'E', 0xFF, 0xFF}));

    mark = bench->comm->writes().size();
    std::string err = "kept";
    // Upload returns false without writing and without touching err.
    EXPECT_FALSE(kestrel->UploadSoftware(folder.path("up.bin"), err));
    EXPECT_EQ(err, "kept");
    EXPECT_EQ(bench->comm->writes().size(), mark);
}

TEST_F(KestrelTest, IdentityBaseNumberAndLinkTestAreTheGenericOnes) {
    DeviceOptions o;
    o.id = "3A07";
    o.base = "77AB9";
    connect(o);
    enterBootLoaderMode();
    EXPECT_EQ(kestrel->GetScannerIDEx2("3A07"), "3A07");
    EXPECT_EQ(kestrel->GetBaseNumber(), "77AB9");
    // The link test leaves the scanner in flash mode; only the explicit exit counts as one.
    kestrel->TestDevice();
    EXPECT_EQ(model().exits(), 0);
    kestrel->ExitProgramMode();
    EXPECT_EQ(model().exits(), 1);
}

// An image with the two identity bytes where the S-record file class reads them.
Bytes imageWithId(size_t n, uint16_t id) {
    Bytes image = pattern(n);
    // The identity goes high byte first at 0xFFE and low byte at 0xFFF; at() throws for an image
    // of 0xFFF bytes or fewer.
    image.at(0xFFE) = static_cast<uint8_t>(id >> 8);
    image.at(0xFFF) = static_cast<uint8_t>(id & 0xFF);
    return image;
}

// Builds the refusal text for a file kind and size, naming the 65535-byte limit.
std::string tooLong(const std::string& what, size_t bytes) {
    return "The " + what + " holds " + std::to_string(bytes) +
           " bytes, but a Kestrel scanner is told the length in 16 bits and so takes at most 65535 bytes.  Please "
           "select the correct file for this scanner.";
}

// The program and table commands carry the length in one word, so a longer file is refused when it
// is verified, naming its size and the limit, and the line stays untouched. Files of the identity
// 0015 go to the scanner through the 481X protocol, whose length has three bytes.
TEST_F(KestrelTest, FilesLongerThanTheWordCanAnnounceAreRefusedWhenVerified) {
    struct Case {
        std::string name;
        size_t image;
        uint16_t id;
        size_t table;
        // Each case gives the image size, the identity written into it, the table size (0 for
        // none), and which file is refused.
        std::string refusal;  // the file named in the refusal; empty when the file is accepted
    } cases[] = {
        {"image of 65535 bytes", 65535, 0x000A, 0, ""},
        {"image of 65536 bytes", 65536, 0x000A, 0, "firmware file"},
        {"image of 65537 bytes", 65537, 0x0001, 0, "firmware file"},
        {"481X image of 70000 bytes", 70000, 0x0015, 0, ""},
        {"table of 65535 bytes", 5000, 0x000A, 65535, ""},
        {"table of 65536 bytes", 5000, 0x000A, 65536, "table file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect();
        std::string mot = folder.write("big.mot", SRecordWriter::file(imageWithId(c.image, c.id), '2'));
        std::string tab = folder.path("big.tab");
        // Removes big.tab left by an earlier case, so a case without a table does not pick it up.
        std::remove(tab.c_str());
        if (c.table) folder.write("big.tab", std::string(c.table, 'T'));
        bool save = false;
        if (c.refusal.empty()) {
            kestrel->VerifyFile(mot, save);
            // FileSize is the last index, so adding one gives the image's byte count.
            EXPECT_EQ(kestrel->FileSize() + 1, static_cast<int32_t>(c.image));
            EXPECT_EQ(kestrel->TableFile() != nullptr, c.table != 0);
        } else {
            const bool isTable = c.refusal == "table file";
            // The refusal names the file kind followed by its path, the .tab path for a table and
            // the .mot path otherwise.
            const std::string named = c.refusal + " " + (isTable ? tab : mot);
            EXPECT_TRUE(raisesError([&] { kestrel->VerifyFile(mot, save); }, 4007, "clsKestrel.VerifyFile",
                                    tooLong(named, isTable ? c.table : c.image)));
            // A refused verification leaves no table attached.
            EXPECT_EQ(kestrel->TableFile(), nullptr);
        }
        // Verifying never writes to the line, whether the file is accepted or refused.
        EXPECT_TRUE(bench->comm->writes().empty());
    }
}

// A file let through for the 481X protocol that reaches this one all the same (an in-house host
// that went on despite the identities) is refused before the erase and before the program command.
TEST_F(KestrelTest, AnImageLongerThanTheWordNeverReachesTheLine) {
    connect();
    bool save = false;
    // The identity 0015 lets a 70000-byte image through verification.
    kestrel->VerifyFile(folder.write("big.mot", SRecordWriter::file(imageWithId(70000, 0x0015), '2')), save);
    enterBootLoaderMode();
    size_t mark = bench->comm->writes().size();
    // The erase refuses with 4007 before sending 'E', naming the firmware image and its 70000
    // bytes.
    EXPECT_TRUE(raisesError([&] { kestrel->EraseMemory(); }, 4007, "clsKestrel.EraseMemory",
                            tooLong("firmware image", 70000)));
    std::string err;
    EXPECT_FALSE(kestrel->DownloadSoftware(err));
    // The download turns the same refusal into a false return, with its source prefixed to the
    // text.
    EXPECT_EQ(err, "clsKestrel.DownloadSoftware:  " + tooLong("firmware image", 70000));
    EXPECT_EQ(bench->comm->writes().size(), mark);
    EXPECT_EQ(model().erases(), 0);
}

TEST_F(KestrelTest, ModelOneMakesAKestrelProtocolObject) {
    // Model number 1 gives a Kestrel protocol object, and the letter code "K" does too.
    auto made = MakeProtocolForModel(1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassName(), "clsKestrel");
    EXPECT_NE(std::dynamic_pointer_cast<clsKestrel>(made), nullptr);
    EXPECT_EQ(MakeProtocolForCode("K")->ClassName(), "clsKestrel");

    connect();
    // PylonX is given a function that returns the bench's comm, and it also ends up holding a
    // Kestrel protocol object.
    PylonX control([this] { return bench->comm; });
    ASSERT_NE(control.scanner(), nullptr);
    EXPECT_EQ(control.scanner()->ClassName(), "clsKestrel");
}

}  // namespace kestrel
}  // namespace vantor
