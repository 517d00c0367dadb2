// Generated S-record files parsed by clsMotFile and by an independent tool (srec_cat from srecord,
// or GNU objcopy) with the same offset and fill must give the same image, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "files/clsMotFile.h"
#include "platform/ModuleState.h"
#include "support/SRecordWriter.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"

namespace vantor {
namespace {

using testing::ScratchDir;
using testing::SRecordWriter;

// The independent program that converts the same file to a binary image.
enum class Tool { SrecCat, Objcopy };
// The scanner model decides the base address, the gap fill and which module flags the test sets.
enum class Model { General, AvocetCP, KestrelBTCradle, KestrelBT };

// One generated file and the tool it is checked against.
struct OracleCase {
    const char* name;
    Model model;
    std::string types;  // data record types to draw from, among those that can hold the address
    bool gaps;          // leave holes between records
    bool shuffle;       // write the records out of order
    bool countRecords;  // put S5/S6 count records between the data records
    size_t maxRecord;   // largest number of data bytes in one record
    size_t total;       // image size to generate
    Tool tool;
    // Line end written after every line of the generated file.
    const char* eol;
    // Seed for the generator, so that each case always produces the same file.
    unsigned seed;
};

// Lets gtest show the case by its name in failure output.
void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

// The address clsMotFile maps to index 0 for the model; srec_cat is told to move the image down by
// the same amount.
uint32_t baseOf(Model m) {
    switch (m) {
        case Model::AvocetCP:
            return 0xFFFC0000u;
        case Model::KestrelBTCradle:
            return 0x8000;
        default:
            return 0;
    }
}

// Both tools fill holes with this value, matching what clsMotFile puts into the gaps of each
// model.
uint8_t fillOf(Model m) { return m == Model::AvocetCP ? 0xFF : 0x00; }

struct Generated {
    std::string text;
    // Image index of the last data byte written, which the test expects FileSize to equal.
    size_t lastIndex = 0;
};

// The smallest type in the case's set whose address field holds the record's last address, or a
// random one of those that fit.
char pickType(const OracleCase& c, uint64_t lastAddress, std::mt19937& rng) {
    std::string fitting;
    for (char t : c.types) {
        // Largest address each record type can hold: 16, 24 or 32 bits for S1, S2 and S3.
        uint64_t limit = t == '1' ? 0xFFFF : t == '2' ? 0xFFFFFF : 0xFFFFFFFF;
        if (lastAddress <= limit) fitting += t;
    }
    // Returning 0 when no type fits ends generation, as the caller checks.
    if (fitting.empty()) return 0;
    return fitting[rng() % fitting.size()];
}

Generated generate(const OracleCase& c) {
    std::mt19937 rng(c.seed);
    const uint32_t base = baseOf(c.model);
    std::vector<std::string> records;
    Generated g;
    char highest = '1';
    size_t index = 0;
    while (index < c.total) {
        // The first record sits at the base so that objcopy's output starts where the image does.
        if (c.gaps && !records.empty() && rng() % 3 == 0) index += 1 + rng() % 600;
        // n is capped at what remains of total; with total 4000, index 3995 and maxRecord 16, n is
        // at most 5. It is 0 when a gap has jumped past total.
        size_t n = std::min<size_t>(1 + rng() % c.maxRecord, c.total > index ? c.total - index : 0);
        if (n == 0) break;
        // The type is chosen by the record's last address so the whole record fits; the 64-bit sum
        // keeps base 0xFFFC0000 plus a large index from wrapping.
        char type = pickType(c, uint64_t{base} + index + n - 1, rng);
        if (!type) break;
        Bytes data(n);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        records.push_back(SRecordWriter::line(type, base + static_cast<uint32_t>(index), data));
        // The highest type char decides the terminator, since '1' < '2' < '3'.
        highest = std::max(highest, type);
        g.lastIndex = index + n - 1;
        index += n;
    }
    // The first record stays in place, so the lowest address still comes first in the file.
    if (c.shuffle) std::shuffle(records.begin() + 1, records.end(), rng);

    // The cradle model gets this fixed header line, which clsMotFile must recognise as a cradle
    // file; the others get a plain header.
    g.text = (c.model == Model::KestrelBTCradle ? std::string("S00E0000437261646C6530326D6F74F4")
                                                : SRecordWriter::header("oracle")) +
             c.eol;
    size_t written = 0;
    for (const auto& r : records) {
        g.text += r + c.eol;
        ++written;
        // A count record appears after about one data record in 40, carrying the number of data
        // records written so far; counts above 0xFFFF need type '6'.
        if (c.countRecords && rng() % 40 == 0)
            g.text +=
                SRecordWriter::line(written > 0xFFFF ? '6' : '5', static_cast<uint32_t>(written), {}) + c.eol;
    }
    if (c.countRecords)
        g.text +=
            SRecordWriter::line(written > 0xFFFF ? '6' : '5', static_cast<uint32_t>(written), {}) + c.eol;
    g.text += SRecordWriter::line(SRecordWriter::terminatorOf(highest), 0, {}) + c.eol;
    return g;
}

// Tool arguments in upper-case hex with a 0x prefix.
std::string hexArg(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

std::string oracleCommand(const OracleCase& c, const std::string& in, const std::string& out,
                          size_t lastIndex) {
    const uint32_t base = baseOf(c.model);
    // objcopy's binary output begins at the lowest address, which is the base because the first
    // record sits there, so no offset is passed; --gap-fill fills the holes between records.
    if (c.tool == Tool::Objcopy)
        return "objcopy -I srec -O binary --gap-fill " + hexArg(fillOf(c.model)) + " '" + in + "' '" + out +
               "'";
    std::string cmd = "srec_cat '" + in + "'";
    // For AvocetCP this adds "-offset -0xFFFC0000", moving the image to index 0 as clsMotFile
    // does.
    if (base) cmd += " -offset -" + hexArg(base);
    // Filling 0 up to lastIndex + 1 covers every hole; paths are quoted for the shell.
    return cmd + " -fill " + hexArg(fillOf(c.model)) + " 0 " + hexArg(lastIndex + 1) + " -o '" + out +
           "' -binary";
}

bool toolAvailable(Tool t) {
    // "command -v" exits 0 only when the program is found on the path.
    return std::system(t == Tool::Objcopy ? "command -v objcopy >/dev/null 2>&1"
                                          : "command -v srec_cat >/dev/null 2>&1") == 0;
}

// The first differing index, or a size mismatch, rather than a dump of a megabyte.
::testing::AssertionResult sameImage(const Bytes& ours, const Bytes& oracle) {
    // Only the common part is compared first, so a differing byte is reported ahead of a size
    // mismatch.
    size_t n = std::min(ours.size(), oracle.size());
    auto diff = std::mismatch(ours.begin(), ours.begin() + static_cast<long>(n), oracle.begin());
    if (diff.first != ours.begin() + static_cast<long>(n)) {
        size_t at = static_cast<size_t>(diff.first - ours.begin());
        return ::testing::AssertionFailure()
               << "first difference at index 0x" << hex(static_cast<uint32_t>(at)) << ": ours 0x"
               << hex(ours[at]) << ", oracle 0x" << hex(oracle[at]);
    }
    if (ours.size() != oracle.size())
        return ::testing::AssertionFailure()
               << "sizes differ: ours " << ours.size() << ", oracle " << oracle.size();
    return ::testing::AssertionSuccess();
}

class MotOracleTest : public testing::VirtualTimeTest, public ::testing::WithParamInterface<OracleCase> {};

TEST_P(MotOracleTest, ImageEqualsTheToolsImage) {
    const OracleCase& c = GetParam();
    if (!toolAvailable(c.tool)) GTEST_SKIP() << "oracle tool not installed";
    // Sets the module flags that give clsMotFile the same base and fill as the tool command; 8 is
    // the scanner model the Kestrel fixture also sets.
    if (c.model == Model::AvocetCP) module().gModelAvocetCP = true;
    if (c.model == Model::KestrelBTCradle || c.model == Model::KestrelBT) module().gScannerModel = 8;

    ScratchDir dir;
    Generated g = generate(c);
    std::string in = dir.write("gen.mot", g.text);
    std::string out = dir.path("oracle.bin");
    // The tool's error output goes to a file in the scratch folder, keeping the test output short.
    std::string cmd = oracleCommand(c, in, out, g.lastIndex) + " 2>'" + dir.path("tool.err") + "'";
    // Stops the case if the tool fails, showing the command that was run.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    clsMotFile mot;
    mot.Verify(in, false);
    // FileSize is the last index, so it equals lastIndex rather than the byte count.
    EXPECT_EQ(static_cast<size_t>(mot.FileSize()), g.lastIndex);
    EXPECT_EQ(mot.isCradle(), c.model == Model::KestrelBTCradle);
    EXPECT_TRUE(sameImage(mot.image(), ScratchDir::read(out)));
}

// "WholeMegabyte" makes 1048577 bytes, so its last index is 0x100000, the highest one the general
// image accepts, and "KestrelBtBeyondOneMegabyte" needs the Kestrel image to grow past that.
INSTANTIATE_TEST_SUITE_P(Generated, MotOracleTest,
                         ::testing::Values(OracleCase{"S1Ascending", Model::General, "1", false, false, false,
                                                      16, 4000, Tool::SrecCat, "\n", 1},
                                           OracleCase{"S2WithGaps", Model::General, "2", true, false, false,
                                                      32, 50000, Tool::SrecCat, "\r\n", 2},
                                           OracleCase{"S3OutOfOrderWithCounts", Model::General, "3", true,
                                                      true, true, 40, 200000, Tool::SrecCat, "\n", 3},
                                           OracleCase{"MixedTypesOutOfOrder", Model::General, "123", true,
                                                      true, true, 64, 300000, Tool::Objcopy, "\n", 4},
                                           OracleCase{"LongRecords", Model::General, "23", true, true, false,
                                                      250, 120000, Tool::Objcopy, "\r\n", 5},
                                           OracleCase{"AvocetCpOffsetAndFF", Model::AvocetCP, "3", true, true,
                                                      true, 32, 100000, Tool::SrecCat, "\n", 6},
                                           OracleCase{"AvocetCpObjcopy", Model::AvocetCP, "3", true, false,
                                                      false, 48, 70000, Tool::Objcopy, "\n", 7},
                                           OracleCase{"CradleLinkedAt8000", Model::KestrelBTCradle, "12",
                                                      true, true, true, 32, 90000, Tool::SrecCat, "\n", 8},
                                           OracleCase{"KestrelBtBeyondOneMegabyte", Model::KestrelBT, "3",
                                                      true, true, false, 64, 0x180000, Tool::Objcopy, "\n",
                                                      9},
                                           OracleCase{"WholeMegabyte", Model::General, "3", false, false,
                                                      true, 32, 1048577, Tool::SrecCat, "\r\n", 10}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantor
