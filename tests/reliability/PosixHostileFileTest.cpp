// Files a person with write access to the firmware folder can put in place of signed ones, under a
// policy that requires signatures: every kind of non-file at each of the three paths the control
// trusts (firmware, table, signature), and a file swapped for another by renames while the control
// works. Each either flashes the signed image or is refused with a trust error, the simulated scanner
// then receiving nothing. Keys and signatures come from the minisign tool.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/SimulatedControl.h"
#include "sim/KestrelModel.h"
#include "support/FedPipe.h"
#include "support/SRecordWriter.h"
#include "trust/TrustErrors.h"

namespace vantor::testing {
namespace {

namespace fs = std::filesystem;

void run(const std::string& command) { ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command; }

Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class HostileFileTest : public SimulatedControlTest {
protected:
    void SetUp() override {
        SimulatedControlTest::SetUp();
        if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
        run("minisign -G -W -p " + scratch.path("a.pub") + " -s " + scratch.path("a.key"));
        sim::DeviceOptions options;
        options.id = "000A";
        options.base = "12345";
        connect(1, options);
        control->setScannerModel(1);
        image = firmware(5000, 0x000A);
        mot = writeMot("kestrel", image);
        tab = scratch.write("kestrel.tab", Bytes(300, 0x42));
        sign(mot);
        sign(tab);
        control->trust().addTrustedKey(scratch.path("a.pub"));
        control->trust().setRequireSignature(true);
    }
    void sign(const std::string& file) {
        run("minisign -S -s " + scratch.path("a.key") + " -m " + file + " -t 'approved for line 3'");
    }

    Bytes image;
    std::string mot, tab;
};

// What stands at a path instead of the file: made in place, removed by the returned object.
struct Replacement {
    const char* name;
    std::function<std::shared_ptr<void>(const std::string& path, const Bytes& content)> make;
};

std::shared_ptr<void> none() { return nullptr; }

const std::vector<Replacement>& replacements() {
    static const std::vector<Replacement> all = {
        {"a named pipe fed with the same bytes",
         [](const std::string& p, const Bytes& c) { return std::make_shared<FedPipe>(p, c); }},
        {"a folder",
         [](const std::string& p, const Bytes&) {
             fs::remove(p);
             fs::create_directory(p);
             return none();
         }},
        {"a link to a character device",
         [](const std::string& p, const Bytes&) {
             fs::remove(p);
             fs::create_symlink("/dev/zero", p);
             return none();
         }},
        {"a link to a named pipe",
         [](const std::string& p, const Bytes& c) {
             fs::remove(p);
             fs::create_symlink(p + ".pipe", p);
             return std::static_pointer_cast<void>(std::make_shared<FedPipe>(p + ".pipe", c));
         }},
        {"a dangling link",
         [](const std::string& p, const Bytes&) {
             fs::remove(p);
             fs::create_symlink(p + ".gone", p);
             return none();
         }},
    };
    return all;
}

TEST_F(HostileFileTest, NothingButTheSignedRegularFilesReachesTheScanner) {
    struct Target {
        std::string path;
        std::vector<int32_t> refusedWith;  // by replacement, in the order above
    };
    const std::vector<Target> targets = {
        {mot, {kNotChecked, kNotChecked, kNotChecked, kNotChecked, kNotChecked}},
        {tab, {kNotChecked, kNotChecked, kNotChecked, kNotChecked, kNotChecked}},
        // A dangling signature link is no signature: unsigned, which the policy refuses.
        {mot + ".minisig", {kBadSignatureFile, kBadSignatureFile, kBadSignatureFile, kBadSignatureFile, kUnsignedFile}},
    };
    for (const Target& target : targets) {
        const Bytes original = readAll(target.path);
        for (size_t i = 0; i < replacements().size(); ++i) {
            const Replacement& r = replacements()[i];
            SCOPED_TRACE(target.path + " replaced by " + r.name);
            {
                auto holder = r.make(target.path, original);
                host.boxes.clear();
                EXPECT_FALSE(control->VerifyFile(mot));
                ASSERT_EQ(host.boxes.size(), 1u);
                EXPECT_NE(host.boxes[0].find("Error Number: " + std::to_string(target.refusedWith[i])), std::string::npos)
                    << host.boxes[0];
                host.boxes.clear();
                EXPECT_FALSE(control->FlashScanner());
            }
            fs::remove(target.path);
            scratch.write(fs::path(target.path).lexically_relative(scratch.path()).string(), original);
            EXPECT_EQ(comm->opens(), 0);
            EXPECT_EQ(device->bytesReceived(), 0);
        }
    }
    // Put back, the same files pass: the refusals came from what stood there.
    ASSERT_TRUE(control->VerifyFile(mot)) << (host.boxes.empty() ? "" : host.boxes.front());
}

// Another image is renamed over the firmware and the signed one back again, over and over, while the
// control verifies and flashes: whatever it reads, the scanner holds the signed image or nothing new.
TEST_F(HostileFileTest, AFileSwappedByRenamesWhileItIsLoadedNeverFlashesTheOtherImage) {
    Bytes otherImage = image;
    for (size_t i = 0x1000; i < otherImage.size(); ++i) otherImage[i] ^= 0x3C;
    const Bytes signedText = readAll(mot);
    const Bytes otherText = toBytes(SRecordWriter::file(otherImage));
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        // Bounded: the loop ends with the test or after this many swaps, whichever comes first.
        for (long n = 0; !stop && n < 2000000; ++n) {
            const std::string staged = scratch.path("staged.tmp");
            {
                std::ofstream out(staged, std::ios::binary | std::ios::trunc);
                const Bytes& text = n % 2 ? signedText : otherText;
                out.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
            }
            std::rename(staged.c_str(), mot.c_str());
            ++swaps;
        }
    });
    int flashed = 0, refused = 0;
    // At least 60 rounds and 400 swaps, so that swaps fall inside loads; bounded either way.
    for (int round = 0; round < 5000 && (round < 60 || swaps < 400); ++round) {
        host.boxes.clear();
        if (!control->VerifyFile(mot)) {
            ++refused;
            ASSERT_EQ(host.boxes.size(), 1u);
            EXPECT_NE(host.boxes[0].find("Error Number: " + std::to_string(kSignatureMismatch)), std::string::npos)
                << host.boxes[0];
            continue;
        }
        ASSERT_TRUE(control->FlashScanner()) << (host.boxes.empty() ? "" : host.boxes.front());
        ++flashed;
        ASSERT_EQ(deviceAs<sim::KestrelModel>().programmed(), image) << "round " << round;
    }
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 0);
    std::printf("rename swaps: %ld, flashed: %d, refused: %d\n", swaps.load(), flashed, refused);
}

}  // namespace
}  // namespace vantor::testing
