/*
 * Tests clsEgret against the EgretModel simulator, or against a scripted peer, on a VirtualComm
 * driven by the virtual clock. The EgretTest fixture links a model to the line, and enterLoader
 * puts the scanner in its loader and records how many writes came before, so later checks see only
 * loader traffic. Tests load packages through EgretPackageBuilder and VerifyFile, then check the
 * commands the model heard, the files it stored, the exact host writes, the progress reports and
 * the Error each fault produces. Parameter suites cover write piece sizes, single-step faults and
 * faults partway through a download.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "comm/modCRC.h"
#include "control/ProtocolFactory.h"
#include "control/PylonX.h"
#include "files/EgretPackageBuilder.h"
#include "files/clsEgretFile.h"
#include "files/clsBinFile.h"
#include "platform/Error.h"
#include "scanners/clsEgret.h"
#include "sim/EgretModel.h"
#include "sim/ModelRegistry.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"
#include "support/ProgressRecorder.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"

using namespace vantor;
using vantor::sim::EgretModel;
using vantor::testing::ScratchDir;

// Named rather than anonymous: the unity build compiles this folder as one source, where
// another file has helpers of the same names.
namespace egret {

// Deterministic test bytes: byte i is seed + 13·i kept to 8 bits, for example pattern(3, 250)
// gives 250, 7, 20.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

// Keeps every byte, zeros included, so binary writes can be compared as strings.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Returns the Error the action throws. If it throws none, a non-fatal failure is recorded and an
// Error numbered 0 comes back, so later checks on it fail too. Exceptions of other types pass
// through.
Error failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no error";
    return Error(0, "", "");
}

// An Egret scanner on an in-memory line, a clsEgret talking to it, and a package to send.
class EgretTest : public vantor::testing::VirtualTimeTest {
protected:
    // The base SetUp runs first to provide the clock, and the comm must exist before useModel
    // binds the link to it.
    void SetUp() override {
        VirtualTimeTest::SetUp();
        comm = std::make_shared<sim::VirtualComm>(clock);
        useModel(std::make_unique<EgretModel>());
        egret.setCommObject(comm);
        egret.setFlashEventProxy(progress.proxy());
    }
    void TearDown() override {
        // The link was built on the base fixture's clock, so it goes before that fixture tears
        // down.
        link.reset();
        VirtualTimeTest::TearDown();
    }
    void useModel(std::unique_ptr<EgretModel> m) {
        // The link refers to the current model, so it is dropped before the move below destroys
        // that model, then rebuilt on the new one.
        link.reset();
        model = std::move(m);
        link = std::make_unique<sim::VirtualDeviceLink>(*comm, *model, clock);
    }
    // The scanner's loader runs, entered from running firmware.
    void enterLoader() {
        std::string unused;
        egret.EnterProgramMode(true, unused, false);
        ASSERT_TRUE(model->inFlashMode());
        // Writes before this index belong to the handshake. Tests pass mark to writesSince, or
        // compare the write count to it, to prove nothing more was sent.
        mark = comm->writes().size();
    }
    void load(const EgretPackageManifest& m) {
        std::string path = dir.path("egret.pkg");
        EgretPackageBuilder::WritePackage(m, path);
        bool save = false;
        // Loads the package into egret, which DownloadSoftware and the File* getters then use.
        egret.VerifyFile(path, save);
    }
    // Fixed header values that tests read back through FileBaseNumber, FileID and FileName; only
    // the file list varies.
    static EgretPackageManifest manifest(std::vector<EgretPackageEntry> files) {
        EgretPackageManifest m;
        m.softwareNumber = "50012";
        m.idNumber = "000C";
        m.softwareName = "Egret application";
        m.files = std::move(files);
        return m;
    }
    // Output calls made since `from`, each as its bytes.
    // What the host wrote after the loader started.
    std::vector<Bytes> writesSince(size_t from) const {
        std::vector<Bytes> out;
        // A from at or beyond the end gives an empty list.
        for (size_t i = from; i < comm->writes().size(); ++i) out.push_back(comm->writes()[i].data);
        return out;
    }

    ScratchDir dir;
    // Zero until enterLoader sets it.
    size_t mark = 0;
    std::shared_ptr<sim::VirtualComm> comm;
    std::unique_ptr<EgretModel> model;
    std::unique_ptr<sim::VirtualDeviceLink> link;
    vantor::testing::ProgressRecorder progress;
    clsEgret egret;
};

// Types 0 and 1 are named files, stored with F and P after a size query. Types 2 to 6 are
// data-only and each goes with one letter, K, L, N, V, U, with no query, giving "SFSPKLNVU".
TEST_F(EgretTest, StoresEveryFileOfThePackageByItsType) {
    std::vector<EgretPackageEntry> files = {
        {"\\CFG\\scan.cfg", "06/01/2026 12:00:00", 0, pattern(300, 1)},
        {"\\APP\\main.bin", "06/01/2026 12:00:01", 1, pattern(5000, 2)},
        {"", "", 2, pattern(10, 3)},
        {"", "", 3, pattern(1024, 4)},
        {"", "", 4, pattern(1, 5)},
        {"", "", 5, pattern(2048, 6)},
        {"", "", 6, pattern(7, 7)},
    };
    load(manifest(files));
    enterLoader();
    // A successful DownloadSoftware leaves strErr alone.
    std::string strErr = "untouched";
    EXPECT_TRUE(egret.DownloadSoftware(strErr));
    EXPECT_EQ(strErr, "untouched");

    EXPECT_EQ(model->commands(), "SFSPKLNVU");
    ASSERT_EQ(model->files().size(), 2u);
    EXPECT_EQ(model->files().at("/CFG/scan.cfg").contents, files[0].contents);
    EXPECT_EQ(model->files().at("/CFG/scan.cfg").timestamp, "06/01/2026 12:00:00");
    EXPECT_EQ(model->files().at("/APP/main.bin").contents, files[1].contents);
    // The program file is recorded as stored by P.
    EXPECT_EQ(model->files().at("/APP/main.bin").command, 'P');
    std::string kinds = "KLNVU";
    for (size_t k = 0; k < kinds.size(); ++k)
        EXPECT_EQ(model->dataOnly().at(kinds[k]).contents, files[k + 2].contents) << kinds[k];
    EXPECT_EQ(model->protocolErrors(), 0);
    EXPECT_EQ(progress.file.front(), 0.0f);
    EXPECT_EQ(progress.file.back(), 100.0f);
    // Progress starts at 0, ends at 100 and never leaves that range.
    for (float p : progress.file) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 100.0f);
    }
}

TEST_F(EgretTest, AFileTheScannerHoldsWithTheSameSizeAndDateIsNotSentAgain) {
    Bytes same = pattern(40, 1), newer = pattern(40, 2), longer = pattern(41, 3);
    // Held files: one matching its entry, one whose entry carries a later date, and one a byte
    // shorter than its entry.
    model->store("/same.cfg", "T1", same);
    model->store("/newer.cfg", "T1", newer);
    model->store("/longer.cfg", "T1", pattern(40, 3));
    load(manifest({{"\\same.cfg", "T1", 0, same}, {"\\newer.cfg", "T2", 0, newer}, {"\\longer.cfg", "T1", 1, longer}}));
    enterLoader();
    std::string strErr;
    EXPECT_TRUE(egret.DownloadSoftware(strErr));
    // Same size and date: size and date asked, no "F". Same size, new date: "F". Other size: no date asked.
    EXPECT_EQ(model->commands(), "SD" "SDF" "SP");
    EXPECT_EQ(model->files().at("/newer.cfg").timestamp, "T2");
    EXPECT_EQ(model->files().at("/longer.cfg").contents, longer);
    EXPECT_EQ(progress.file.back(), 100.0f);
}

// A scanner that states the exchange it expects: each step's host bytes, then its answer.
class ScriptedScanner : public sim::VirtualComm::Peer {
public:
    // expect is matched against the host's bytes in order, and answer is delivered only when they
    // match.
    struct Step {
        std::string expect;
        Bytes answer;
    };
    explicit ScriptedScanner(std::deque<Step> steps) : steps_(std::move(steps)) {}
    // Bytes are gathered until a whole step's expect has arrived, so a step may span several
    // writes and one write may finish several steps. On a mismatch, the step and its bytes are
    // consumed and recorded without an answer, which stalls the exchange.
    void onOutput(const Bytes& data, sim::VirtualComm& line) override {
        heard_ += text(data);
        while (!steps_.empty() && heard_.size() >= steps_.front().expect.size()) {
            Step s = steps_.front();
            steps_.pop_front();
            std::string got = heard_.substr(0, s.expect.size());
            heard_.erase(0, s.expect.size());
            if (got != s.expect) {
                mismatches.push_back("expected '" + s.expect + "' got '" + got + "'");
                return;
            }
            line.deliver(s.answer, 1);
        }
    }
    // True only when every step ran and no extra host bytes were heard.
    bool done() const { return steps_.empty() && heard_.empty(); }
    std::vector<std::string> mismatches;

private:
    std::deque<Step> steps_;
    std::string heard_;
};

// Trace: S and the name ask the size, answered "0\r". F, the name, date T and length 3 each get an
// XOn (0x11), and the three data bytes are acknowledged. The sum 1+2+3 = 6 goes as high byte 0 and
// low byte 6, and the scanner answers XOn then 0x06, for 19 host bytes in all.
TEST_F(EgretTest, TheWireExchangeOfANewDataFileByteForByte) {
    // Drops the simulator's link so the scripted scanner is the only peer on the line.
    link.reset();
    ScriptedScanner scanner({
        {"S", {0x42}},
        {"cfg\r", toBytes("0\r")},
        {"F", {0x11}},
        {"cfg\r", {0x11}},
        {"T\r", {0x11}},
        {"3\r", {0x11}},
        {std::string("\x01\x02\x03", 3), {0x11}},
        {std::string("\x00\x06", 2), {0x11, 0x06}},
    });
    comm->setPeer(&scanner);
    comm->setPortOpen(true);
    comm->setInputLen(1);
    EXPECT_TRUE(egret.FileSave("cfg", "T", Bytes{0x01, 0x02, 0x03}));
    EXPECT_TRUE(scanner.done());
    // The message is built only when the check fails, so front() is read only when there is a
    // mismatch.
    EXPECT_TRUE(scanner.mismatches.empty()) << scanner.mismatches.front();
    EXPECT_EQ(text(comm->allWritten()), std::string("Scfg\rFcfg\rT\r3\r\x01\x02\x03\x00\x06", 19));
    // scanner is local to this test, so the line must not keep pointing at it.
    comm->setPeer(nullptr);
}

struct PieceCase {
    int16_t bytesPerWrite;
    std::vector<size_t> pieces;  // Output sizes of one 8-byte block
    // Gives each parameter a readable description in gtest output.
    friend void PrintTo(const PieceCase& c, std::ostream* os) { *os << "bytesPerWrite " << c.bytesPerWrite; }
};

class EgretPieces : public EgretTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(EgretPieces, ABlockGoesOutInPiecesOfBytesPerWrite) {
    // Model and host are given the same block size, 8.
    useModel(std::make_unique<EgretModel>(EgretModel::Storage{8, 5}));
    egret.SetBlockSize(8);
    module().gBytesPerWrite = GetParam().bytesPerWrite;
    enterLoader();
    Bytes data = pattern(8, 9);
    ASSERT_TRUE(egret.FileSave("x", "T", data));
    auto writes = writesSince(mark);
    // The block's writes are the ones after the length text "8\r".
    size_t i = 0;
    while (i < writes.size() && text(writes[i]) != "8\r") ++i;
    ASSERT_LT(i, writes.size());
    std::vector<size_t> sizes;
    Bytes block;
    // The last write is the two-byte sum, so it is left out; the writes kept are the block as it
    // went out.
    for (size_t k = i + 1; k < writes.size() - 1; ++k) {
        sizes.push_back(writes[k].size());
        block.insert(block.end(), writes[k].begin(), writes[k].end());
    }
    EXPECT_EQ(sizes, GetParam().pieces);
    EXPECT_EQ(block, data);
    EXPECT_EQ(model->files().at("x").contents, data);
}

// A bytesPerWrite of 3 cuts 8 bytes into 3, 3, 2. Both 0 and 1 send one byte per write. A value of
// 100, above the block size, sends the block whole.
INSTANTIATE_TEST_SUITE_P(Cases, EgretPieces,
                         ::testing::Values(PieceCase{3, {3, 3, 2}}, PieceCase{0, {1, 1, 1, 1, 1, 1, 1, 1}},
                                           PieceCase{1, {1, 1, 1, 1, 1, 1, 1, 1}}, PieceCase{2, {2, 2, 2, 2}},
                                           PieceCase{8, {8}}, PieceCase{100, {8}}));

TEST_F(EgretTest, BlocksSplitAtTheBlockSizeAndTheSumCountsEachByteOnce) {
    useModel(std::make_unique<EgretModel>(EgretModel::Storage{16, 5}));
    egret.SetBlockSize(16);
    module().gBytesPerWrite = 64;
    enterLoader();
    Bytes two = pattern(32, 200);  // bytes near 255 so a wrong sum shows
    ASSERT_TRUE(egret.FileSave("two", "T", two));
    // 32 bytes in 16-byte blocks give two full blocks.
    EXPECT_EQ(model->blocks(), (std::vector<int>{16, 16}));
    EXPECT_EQ(model->files().at("two").contents, two);
    uint32_t sum = 0;
    for (auto b : two) sum += b;
    // The sum of all 32 bytes goes last, high byte then low byte. With bytes near 255, a sum that
    // counted any byte twice would give different bytes.
    Bytes last = comm->writes().back().data;
    EXPECT_EQ(last, (Bytes{static_cast<uint8_t>(sum / 256), static_cast<uint8_t>(sum % 256)}));

    ASSERT_TRUE(egret.FileSave("one", "T", Bytes{0x7F}));
    // blocks() now lists only this file's single 1-byte block.
    EXPECT_EQ(model->blocks(), (std::vector<int>{1}));
    bool sawLength = false;
    for (auto& w : writesSince(mark)) sawLength |= text(w) == "1\r";
    EXPECT_TRUE(sawLength) << "the length text of a one-byte file is \"1\"";
}

// The default is 1024. Zero and negative sizes return to it rather than keeping the last positive
// size.
TEST_F(EgretTest, BlockSizeFallsBackTo1024BelowOne) {
    EXPECT_EQ(egret.BlockSize(), 1024);
    egret.SetBlockSize(100);
    EXPECT_EQ(egret.BlockSize(), 100);
    egret.SetBlockSize(0);
    EXPECT_EQ(egret.BlockSize(), 1024);
    egret.SetBlockSize(100);
    egret.SetBlockSize(-5);
    EXPECT_EQ(egret.BlockSize(), 1024);
}

// With 4-byte blocks, file a is two blocks and b is one. The file figures give each file an equal
// half: a's blocks step 0, 25, 50, b's single block reaches 100, and each file's end repeats its
// value. The download figures restart at 0 for each file: 0, 50, 100, 100 for a, then 0, 100, 100
// for b.
TEST_F(EgretTest, ReportsFileAndDownloadProgressPerBlock) {
    useModel(std::make_unique<EgretModel>(EgretModel::Storage{4, 5}));
    egret.SetBlockSize(4);
    load(manifest({{"\\a", "T", 0, pattern(8, 1)}, {"\\b", "T", 0, pattern(4, 2)}}));
    enterLoader();
    std::string strErr;
    ASSERT_TRUE(egret.DownloadSoftware(strErr));
    EXPECT_EQ(progress.file, (std::vector<float>{0, 25, 50, 50, 100, 100}));
    EXPECT_EQ(progress.download, (std::vector<float>{0, 50, 100, 100, 0, 100, 100}));
}

// When the port refuses 300 baud, the S command and each character of the name go in separate
// writes. When it accepts 300 baud, the command letter and the name with its carriage return go as
// two writes.
TEST_F(EgretTest, TextsGoOneCharacterPerWriteOnAPortThatRejects300Baud) {
    model->store("cfg", "T", Bytes{1});
    enterLoader();
    comm->accepts300Baud = false;
    size_t before = comm->writes().size();
    EXPECT_EQ(egret.RequestFileSize("cfg"), "1");
    auto writes = writesSince(before);
    EXPECT_EQ(writes, (std::vector<Bytes>{{'S'}, {'c'}, {'f'}, {'g'}, {'\r'}}));

    comm->accepts300Baud = true;
    before = comm->writes().size();
    EXPECT_EQ(egret.RequestFileDate("cfg"), "T");
    EXPECT_EQ(writesSince(before), (std::vector<Bytes>{{'D'}, toBytes("cfg\r")}));
}

TEST_F(EgretTest, ErasesAFileByName) {
    model->store("old.cfg", "T", Bytes{1, 2});
    model->store("keep.cfg", "T", Bytes{3});
    enterLoader();
    egret.EraseFile("old.cfg");
    EXPECT_EQ(model->files().count("old.cfg"), 0u);
    EXPECT_EQ(model->files().count("keep.cfg"), 1u);
    // Asking the size of an erased file gives an empty string.
    EXPECT_EQ(egret.RequestFileSize("old.cfg"), "");
}

// Each failure the scanner can cause, with the exact error that reaches the caller.
struct FaultCase {
    // what names the case in test names, and plan sets the fault on the model before it is linked.
    // number, source and description are the Error expected from action.
    const char* what;
    std::function<void(sim::FaultPlan&)> plan;
    std::function<void(clsEgret&)> action;
    int32_t number;
    std::string source;
    std::string description;
    // The failure must come within this many seconds of the action (0: no bound is checked).
    double within = 0;
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }
};

class EgretFaults : public EgretTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(EgretFaults, EndInTheirOwnError) {
    const FaultCase& c = GetParam();
    // Block size 8, so a 20-byte save sends blocks starting at bytes 1, 9 and 17, which are the
    // names the block faults use.
    auto m = std::make_unique<EgretModel>(EgretModel::Storage{8, 5});
    // Gives the erase cases an existing file.
    m->store("old", "T", Bytes{1});
    c.plan(m->faults);
    useModel(std::move(m));
    egret.SetBlockSize(8);
    enterLoader();
    // Virtual time, so the within bound is measured in simulated seconds.
    const double start = clock.now();
    Error e = failureOf([&] { c.action(egret); });
    if (c.within > 0) {
        EXPECT_LE(clock.now() - start, c.within);
    }
    EXPECT_EQ(e.number, c.number);
    EXPECT_EQ(e.source, c.source);
    EXPECT_EQ(e.description, c.description);
}

// Return values are ignored; these cases are judged only by what is thrown.
auto saveData = [](clsEgret& e) { e.FileSave("cfg", "T", pattern(20, 1)); };
auto saveProgram = [](clsEgret& e) { e.ProgramSave("app", "T", pattern(20, 1)); };

// A refused step answers 0x15, or 0x13 for block 17. A step that stays silent, or a dropped line,
// ends in 7005 with empty source and description. Size and date queries fail with 10001 naming the
// file, including when reached through a save.
INSTANTIATE_TEST_SUITE_P(
    Cases, EgretFaults,
    ::testing::Values(
        FaultCase{"F refused", [](sim::FaultPlan& p) { p.answer("save", 0x15); }, saveData, 6001, "clsEgret.FileSave",
                  "The scanner did not accept the file save command."},
        FaultCase{"P refused", [](sim::FaultPlan& p) { p.answer("save", 0x15); }, saveProgram, 6001,
                  "clsEgret.ProgramSave", "The scanner did not accept the file save command."},
        FaultCase{"name refused", [](sim::FaultPlan& p) { p.answer("name", 0x15); }, saveData, 6008, "clsEgret.SaveFile",
                  "The scanner did not reply with an XOn to the filename.\r\nThe scanner replied with 21."},
        FaultCase{"no begin", [](sim::FaultPlan& p) { p.answer("begin", 0x00); }, saveData, 6009,
                  "clsEgret.DownloadFile", "The scanner did not send an XOn to begin the file transfer."},
        FaultCase{"length refused", [](sim::FaultPlan& p) { p.answer("length", 0x15); }, saveData, 6002,
                  "clsEgret.DownloadFile", "The scanner did not acknowledge the file length."},
        FaultCase{"first block refused", [](sim::FaultPlan& p) { p.answer("block 1", 0x15); }, saveData, 6003,
                  "clsEgret.DownloadFile", "The scanner did not acknowledge data packet starting at 1."},
        FaultCase{"third block refused", [](sim::FaultPlan& p) { p.answer("block 17", 0x13); }, saveData, 6003,
                  "clsEgret.DownloadFile", "The scanner did not acknowledge data packet starting at 17."},
        FaultCase{"sum refused", [](sim::FaultPlan& p) { p.answer("checksum", 0x15); }, saveData, 6004,
                  "clsEgret.DownloadFile", "The scanner could not verify the file checksum."},
        FaultCase{"write failed", [](sim::FaultPlan& p) { p.answer("write", 0x15); }, saveData, 6003,
                  "clsEgret.DownloadFile", "The scanner encountered an error while trying to write the specified file."},
        FaultCase{"write never ends", [](sim::FaultPlan& p) { p.silent("write"); }, saveData, 7005, "", ""},
        FaultCase{"silent after a block", [](sim::FaultPlan& p) { p.silent("block 9"); }, saveData, 7005, "", ""},
        FaultCase{"E refused", [](sim::FaultPlan& p) { p.answer("erase-cmd", 0x15); },
                  [](clsEgret& e) { e.EraseFile("old"); }, 5000, "clsEgret.EraseFile",
                  "The scanner did not accept the erase file command."},
        FaultCase{"erase failed", [](sim::FaultPlan& p) { p.answer("erase", 0x15); },
                  [](clsEgret& e) { e.EraseFile("old"); }, 5001, "clsEgret.EraseFile",
                  "The scanner was unable to erase the specified file."},
        FaultCase{"erase of a missing file", [](sim::FaultPlan&) {}, [](clsEgret& e) { e.EraseFile("none"); }, 5001,
                  "clsEgret.EraseFile", "The scanner was unable to erase the specified file."},
        FaultCase{"E silent", [](sim::FaultPlan& p) { p.silent("erase-cmd"); }, [](clsEgret& e) { e.EraseFile("old"); },
                  7005, "", ""},
        FaultCase{"size silent", [](sim::FaultPlan& p) { p.silent("size"); },
                  [](clsEgret& e) { e.RequestFileSize("old"); }, 10001, "clsScanner.GetScannerID",
                  "An error occured while requesting the date and time from old."},
        FaultCase{"S silent", [](sim::FaultPlan& p) { p.silent("size-cmd"); },
                  [](clsEgret& e) { e.RequestFileSize("old"); }, 10001, "clsScanner.GetScannerID",
                  "An error occured while requesting the date and time from old."},
        FaultCase{"date silent", [](sim::FaultPlan& p) { p.silent("date"); },
                  [](clsEgret& e) { e.RequestFileDate("old"); }, 10001, "clsScanner.GetScannerID",
                  "An error occured while requesting the date and time from old."},
        FaultCase{"size silent while saving", [](sim::FaultPlan& p) { p.silent("size"); }, saveData, 10001,
                  "clsScanner.GetScannerID", "An error occured while requesting the date and time from cfg."},
        FaultCase{"line dropped in a block", [](sim::FaultPlan& p) { p.dropAfter(20); }, saveData, 7005, "", ""},
        // An answer that never ends is cut off at its length bound, or at the reply time-out for the
        // whole answer, rather than keeping the host waiting for as long as the scanner talks.
        FaultCase{"size babbles without end", [](sim::FaultPlan& p) { p.babble("size", '7'); },
                  [](clsEgret& e) { e.RequestFileSize("old"); }, 10001, "clsScanner.GetScannerID",
                  "An error occured while requesting the date and time from old.", 1.0},
        FaultCase{"date babbles slowly", [](sim::FaultPlan& p) { p.babble("date", '1', 1000, 100); },
                  [](clsEgret& e) { e.RequestFileDate("old"); }, 10001, "clsScanner.GetScannerID",
                  "An error occured while requesting the date and time from old.", 11.5},
        FaultCase{"size babbles while saving", [](sim::FaultPlan& p) { p.babble("size", 'x'); }, saveData, 10001,
                  "clsScanner.GetScannerID", "An error occured while requesting the date and time from cfg.", 1.0}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        // Test names may hold only letters, digits and underscores, so every other character of
        // what becomes '_'.
        std::string n = info.param.what;
        for (auto& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

TEST_F(EgretTest, TheWriteMayTakeUpToTenMinutes) {
    // With the second Storage value at 9·60·1000, the save must still succeed, and at least 9
    // virtual minutes must pass.
    auto m = std::make_unique<EgretModel>(EgretModel::Storage{1024, 9 * 60 * 1000});
    useModel(std::move(m));
    enterLoader();
    double start = clock.now();
    EXPECT_TRUE(egret.FileSave("slow", "T", Bytes{1}));
    EXPECT_GE(clock.now() - start, 9 * 60);
}

// The size time-out is reported as 8000 from clsScanner.DownloadSoftware, with the package's
// backslash name given as /CFG/scan.cfg, and strErr is left alone.
TEST_F(EgretTest, ATimeOutWhileAskingTheSizeFailsTheDownloadNamingTheFile) {
    auto m = std::make_unique<EgretModel>();
    m->faults.silent("size");
    useModel(std::move(m));
    load(manifest({{"\\CFG\\scan.cfg", "T", 0, pattern(10, 1)}}));
    enterLoader();
    std::string strErr = "untouched";
    Error e = failureOf([&] { egret.DownloadSoftware(strErr); });
    EXPECT_EQ(e.number, 8000);
    EXPECT_EQ(e.source, "clsScanner.DownloadSoftware");
    EXPECT_EQ(e.description, "Failed to flash file /CFG/scan.cfg");
    EXPECT_EQ(strErr, "untouched");
}

struct DownloadFaultCase {
    const char* step;
    std::string failedFile;
    friend void PrintTo(const DownloadFaultCase& c, std::ostream* os) { *os << c.step; }
};

class EgretDownloadFaults : public EgretTest, public ::testing::WithParamInterface<DownloadFaultCase> {};

// /one is stored with the same size and date as its entry, so the download skips it and the fault
// strikes /two. /two is type 1 and 2000 bytes, so with egret's default 1024-byte blocks its second
// block starts at 1025. The data-only entry after it never goes out.
TEST_P(EgretDownloadFaults, StopTheDownloadAtTheFileAndKeepTheFilesBefore) {
    auto m = std::make_unique<EgretModel>();
    useModel(std::move(m));
    load(manifest({{"\\one", "T", 0, pattern(10, 1)}, {"\\two", "T", 1, pattern(2000, 2)}, {"", "", 3, pattern(5, 3)}}));
    // The faults start once the first file is in.
    enterLoader();
    ASSERT_TRUE(egret.FileSave("/one", "T", pattern(10, 1)));
    // From here, the step named by the case is refused with 0x15.
    model->faults.answer(GetParam().step, 0x15);
    std::string strErr;
    Error e = failureOf([&] { egret.DownloadSoftware(strErr); });
    EXPECT_EQ(e.number, 8000);
    EXPECT_EQ(e.description, "Failed to flash file " + GetParam().failedFile);
    EXPECT_EQ(model->files().count("/one"), 1u);
    EXPECT_EQ(model->files().count("/two"), 0u);
    EXPECT_TRUE(model->dataOnly().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, EgretDownloadFaults,
                         ::testing::Values(DownloadFaultCase{"save", "/two"}, DownloadFaultCase{"name", "/two"},
                                           DownloadFaultCase{"begin", "/two"}, DownloadFaultCase{"length", "/two"},
                                           DownloadFaultCase{"block 1025", "/two"},
                                           DownloadFaultCase{"checksum", "/two"}, DownloadFaultCase{"write", "/two"}));

// Two entries, the first valid and the second of type 7, laid out as the package header followed
// by each entry's bytes at its Start offset, then gzipped. The download is refused naming future,
// and nothing is written after the loader's traffic, so ok is not sent either.
TEST_F(EgretTest, APackageWithATypeWithoutACommandIsRefusedBeforeAnythingIsSent) {
    // Written by hand: the builder refuses such a type.
    Bytes a = pattern(4, 1), b = pattern(4, 2);
    auto block = [](const std::string& name, int type, const Bytes& d, size_t start) {
        return "<File>\r\n<Name>" + name + "</Name>\r\n<FileTime>T</FileTime>\r\n<Type>" + std::to_string(type) +
               "</Type>\r\n<Length>4</Length>\r\n<Start>" + std::to_string(start) + "</Start>\r\n<CRC32>" +
               GetCRC32(d) + "</CRC32>\r\n</File>\r\n";
    };
    std::string h = "<FlashFile>\r\n<SoftwareNumber>1</SoftwareNumber>\r\n<IDNumber>000C</IDNumber>\r\n"
                    "<SoftwareName>x</SoftwareName>\r\n" +
                    block("ok", 0, a, 0) + block("future", 7, b, 4) + "</FlashFile>\r\n";
    Bytes expanded = toBytes(h);
    expanded.insert(expanded.end(), a.begin(), a.end());
    expanded.insert(expanded.end(), b.begin(), b.end());
    std::string path = vantor::testing::gzipWithTool(dir, "future.pkg", expanded);
    bool save = false;
    egret.VerifyFile(path, save);
    enterLoader();
    std::string strErr;
    Error e = failureOf([&] { egret.DownloadSoftware(strErr); });
    EXPECT_EQ(e.number, 8000);
    EXPECT_EQ(e.description, "Failed to flash file future");
    EXPECT_EQ(comm->writes().size(), mark);
}

// A plain binary file is not an Egret package, and DownloadSoftware throws error 13.
TEST_F(EgretTest, DownloadSoftwareNeedsAnEgretPackage) {
    egret.setFile(std::make_shared<clsBinFile>());
    std::string strErr;
    Error e = failureOf([&] { egret.DownloadSoftware(strErr); });
    EXPECT_EQ(e.number, 13);
}

// FileSize is the sum of the entries, 100 + 28 = 128. Another clsEgret given the same File holds
// the same object and reports the same size.
TEST_F(EgretTest, ReportsThePackagesFactsAndCarriesItsFile) {
    load(manifest({{"\\a", "T", 0, pattern(100, 1)}, {"\\b", "T", 0, pattern(28, 2)}}));
    EXPECT_EQ(egret.FileName(), "Egret application");
    EXPECT_EQ(egret.FileBaseNumber(), "50012");
    EXPECT_EQ(egret.FileID(), "000C");
    EXPECT_EQ(egret.FileSize(), 128);
    clsEgret other;
    other.setFile(egret.File());
    EXPECT_EQ(other.FileSize(), 128);
    EXPECT_EQ(other.File(), egret.File());
}

// setEraseAll, EraseMemory and UploadSoftware write nothing to the line. UploadSoftware returns
// false with strErr unchanged, and DownloadTable throws 9000.
TEST_F(EgretTest, TheMembersThatDoNothingSendNothing) {
    enterLoader();
    egret.setEraseAll(true);
    egret.EraseMemory();
    std::string strErr = "x";
    EXPECT_FALSE(egret.UploadSoftware("up.bin", strErr));
    EXPECT_EQ(strErr, "x");
    EXPECT_EQ(comm->writes().size(), mark);
    Error e = failureOf([&] { egret.DownloadTable(); });
    EXPECT_EQ(e.number, 9000);
    EXPECT_EQ(e.source, "clsEgret.DownloadTable");
    EXPECT_EQ(e.description, "This option is not supported for this scanner.");
    egret.setUserMode(true);
    EXPECT_TRUE(egret.UserMode());
    EXPECT_EQ(egret.ClassName(), "clsEgret");
}

// Each of the four model numbers gives a clsEgret protocol and an EgretModel simulator. The block
// option given to the registry becomes the model's block size.
TEST(EgretFamily, TheFourEgretModelsMakeTheEgretProtocolAndItsSimulator) {
    for (int32_t model : {12, 15, 38, 39}) {
        auto p = MakeProtocolForModel(model);
        ASSERT_TRUE(p) << model;
        EXPECT_EQ(p->ClassName(), "clsEgret") << model;
        auto m = sim::MakeDeviceModel(model, sim::DeviceOptions{});
        EXPECT_NE(dynamic_cast<EgretModel*>(m.get()), nullptr) << model;
    }
    sim::DeviceOptions o;
    o.extra["block"] = "256";
    auto m = sim::MakeDeviceModel(12, o);
    EXPECT_EQ(dynamic_cast<EgretModel*>(m.get())->blockSize(), 256);
}

}  // namespace egret

namespace egret {


// Entering from firmware sets the line to 38400 and then to 115200. The scanner then answers ID,
// test and base-number requests, and the exit is counted once with no byte arriving at a wrong
// speed.
TEST_F(EgretTest, EntersFromRunningFirmwareAndMovesTheLineTo115200) {
    enterLoader();
    EXPECT_TRUE(egret.UserMode());
    auto& history = comm->settingsHistory();
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[history.size() - 2], "38400,N,8,1");
    EXPECT_EQ(history.back(), "115200,N,8,1");
    EXPECT_EQ(egret.GetScannerID(), "000C");
    egret.TestDevice();
    EXPECT_EQ(egret.GetBaseNumber(), "12345");
    egret.ExitProgramMode();
    EXPECT_EQ(model->exits(), 1);
    EXPECT_EQ(model->wrongBaudBytes(), 0);
}

// When the scanner stays silent to the flash command, the handshake throws 8000, the port ends
// closed, and 115200 is never set.
TEST_F(EgretTest, AFailedHandshakeLeavesTheLineAlone) {
    model->faults.silent("flash");
    std::string unused;
    Error e = failureOf([&] { egret.EnterProgramMode(true, unused, false); });
    EXPECT_EQ(e.number, 8000);
    EXPECT_EQ(e.description, "Timeout!  The scanner did not respond to the flash command.");
    EXPECT_FALSE(comm->PortOpen());
    for (auto& s : comm->settingsHistory()) EXPECT_NE(s, "115200,N,8,1");
}

}  // namespace egret
