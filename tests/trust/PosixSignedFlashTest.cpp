// Signed firmware through the whole control, on virtual time against the simulated Kestrel: keys and
// signatures made by the minisign tool at test time; every refusal comes before the port is opened,
// so the scanner receives nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "control/SimulatedControl.h"
#include "sim/KestrelModel.h"
#include "trust/MinisignKey.h"
#include "trust/TrustErrors.h"

namespace vantor::testing {
namespace {

void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

class SignedFlashTest : public SimulatedControlTest {
protected:
    void SetUp() override {
        SimulatedControlTest::SetUp();
        if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
        for (const char* k : {"a", "b"})
            run("minisign -G -W -p " + scratch.path(std::string(k) + ".pub") + " -s " + scratch.path(std::string(k) + ".key"));
        idA = MinisignKey::Load(scratch.path("a.pub")).idText();
        idB = MinisignKey::Load(scratch.path("b.pub")).idText();

        sim::DeviceOptions options;
        options.id = "000A";
        options.base = "12345";
        connect(1, options);
        control->setScannerModel(1);
        image = firmware(5000, 0x000A);
        table = Bytes(300);
        for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7);
        mot = writeMot("kestrel", image);
        tab = scratch.write("kestrel.tab", table);
    }
    void sign(const std::string& file, const char* key = "a", const std::string& extra = "") {
        run("minisign -S " + extra + " -s " + scratch.path(std::string(key) + ".key") + " -m " + file +
            " -t 'approved for line 3'");
    }
    void trustA(bool required = true) {
        control->trust().addTrustedKey(scratch.path("a.pub"));
        control->trust().setRequireSignature(required);
    }
    static void flipOneByte(const std::string& path, long offset) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(offset);
        char c = static_cast<char>(f.get() ^ 0x20);
        f.seekp(offset);
        f.put(c);
    }
    // The verify box, then the flash refused the same way, with the port never opened.
    void expectRefusedBeforeTheLine(int32_t number, const std::string& naming) {
        host.boxes.clear();
        EXPECT_FALSE(control->VerifyFile(mot));
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_NE(host.boxes[0].find("Error Number: " + std::to_string(number)), std::string::npos) << host.boxes[0];
        EXPECT_NE(host.boxes[0].find(naming), std::string::npos) << host.boxes[0];
        EXPECT_TRUE(control->Signatures().empty());
        host.boxes.clear();
        EXPECT_FALSE(control->FlashScanner());
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_NE(host.boxes[0].find("Error Number: " + std::to_string(number)), std::string::npos) << host.boxes[0];
        EXPECT_FALSE(control->DownloadSoftware());
        EXPECT_FALSE(control->EraseSoftware());
        EXPECT_EQ(comm->opens(), 0);
        EXPECT_EQ(device->bytesReceived(), 0);
        EXPECT_TRUE(deviceAs<sim::KestrelModel>().programmed().empty());
    }

    std::string idA, idB, mot, tab;
    Bytes image, table;
};

TEST_F(SignedFlashTest, FirmwareAndTableSignedByATrustedKeyAreFlashedAndTheirSignaturesShown) {
    for (const std::string kind : {"", "-l"}) {
        sign(mot, "a", kind);
        sign(tab, "a", kind);
        trustA();
        ASSERT_TRUE(control->VerifyFile(mot)) << (host.boxes.empty() ? "" : host.boxes.front());
        ASSERT_EQ(control->Signatures().size(), 2u);
        EXPECT_EQ(control->Signatures()[0].file, mot);
        EXPECT_EQ(control->Signatures()[1].file, tab);
        for (const auto& s : control->Signatures()) {
            EXPECT_EQ(s.keyId, idA);
            EXPECT_EQ(s.trustedComment, "approved for line 3");
            EXPECT_EQ(s.prehashed, kind.empty());
        }
        ASSERT_TRUE(control->FlashScanner()) << (host.boxes.empty() ? "" : host.boxes.front());
        EXPECT_EQ(deviceAs<sim::KestrelModel>().programmed(), image);
    }
}

TEST_F(SignedFlashTest, OneByteChangedInTheFirmwareIsRefused) {
    sign(mot);
    sign(tab);
    flipOneByte(mot, 100);
    trustA();
    expectRefusedBeforeTheLine(kSignatureMismatch, mot);
}

TEST_F(SignedFlashTest, OneByteChangedInTheTableIsRefused) {
    sign(mot);
    sign(tab);
    flipOneByte(tab, 7);
    trustA();
    expectRefusedBeforeTheLine(kSignatureMismatch, tab);
}

TEST_F(SignedFlashTest, ASignatureByAnUntrustedKeyIsRefusedEvenWhenSignaturesAreNotRequired) {
    sign(mot, "b");
    sign(tab, "b");
    trustA(false);
    expectRefusedBeforeTheLine(kUntrustedKey, idB);
}

TEST_F(SignedFlashTest, ATruncatedSignatureIsRefused) {
    sign(mot);
    sign(tab);
    std::filesystem::resize_file(mot + ".minisig", std::filesystem::file_size(mot + ".minisig") - 20);
    trustA(false);
    expectRefusedBeforeTheLine(kBadSignatureFile, mot + ".minisig");
}

TEST_F(SignedFlashTest, AnUnsignedFirmwareOrTableIsRefusedWhenSignaturesAreRequired) {
    trustA();
    expectRefusedBeforeTheLine(kUnsignedFile, mot);
    sign(mot);
    expectRefusedBeforeTheLine(kUnsignedFile, tab);
}

TEST_F(SignedFlashTest, ABootFileIsCheckedBeforeItIsSent) {
    std::string boot = scratch.write("boot.bin", Bytes(64, 0x5A));
    sign(mot);
    sign(tab);
    trustA();
    ASSERT_TRUE(control->VerifyFile(mot));
    EXPECT_FALSE(control->FlashScannerEx2(false, boot));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].find("Error Number: 11000"), std::string::npos) << host.boxes[0];
    EXPECT_NE(host.boxes[0].find(boot), std::string::npos) << host.boxes[0];
    EXPECT_FALSE(control->EnterFlashModeEx2(false, boot));
    EXPECT_EQ(comm->opens(), 0);
    EXPECT_EQ(device->bytesReceived(), 0);
}

TEST_F(SignedFlashTest, TrustSettingsChangedAfterTheCheckAskForTheFileToBeVerifiedAgain) {
    ASSERT_TRUE(control->VerifyFile(mot));
    trustA();
    EXPECT_FALSE(control->FlashScanner());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_NE(host.boxes[0].find("Error Number: 11005"), std::string::npos) << host.boxes[0];
    EXPECT_EQ(comm->opens(), 0);
    EXPECT_EQ(device->bytesReceived(), 0);
}

}  // namespace
}  // namespace vantor::testing
