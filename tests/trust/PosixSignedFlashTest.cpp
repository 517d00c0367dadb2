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
#include "support/FedPipe.h"
#include "support/SRecordWriter.h"
#include "trust/MinisignKey.h"
#include "trust/TrustErrors.h"

namespace vantor::testing {
namespace {

void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// Rewrites the firmware file in place while the control reads it as firmware, and puts the checked
// content back once it has been read: a file that is signed when checked and another when parsed.
class SwapWhileParsing : public EventLog {
public:
    SwapWhileParsing(std::string path, Bytes signedContent, Bytes other)
        : path_(std::move(path)), signed_(std::move(signedContent)), other_(std::move(other)) {}
    void FileVerifyProgress(float p) override {
        EventLog::FileVerifyProgress(p);
        if (p == 0 && !swapped_) {
            rewrite(other_);
            swapped_ = true;
        } else if (p == 100 && swapped_) {
            rewrite(signed_);
        }
    }
    bool swapped() const { return swapped_; }

private:
    void rewrite(const Bytes& content) const {
        std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
        f.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    std::string path_;
    Bytes signed_, other_;
    bool swapped_ = false;
};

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

    // Verify, then flash, both refused with `number` and nothing sent.
    void expectRefusedWith(const std::string& file, int32_t number, const std::string& naming) {
        host.boxes.clear();
        EXPECT_FALSE(control->VerifyFile(file));
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_NE(host.boxes[0].find("Error Number: " + std::to_string(number)), std::string::npos) << host.boxes[0];
        EXPECT_NE(host.boxes[0].find(naming), std::string::npos) << host.boxes[0];
        host.boxes.clear();
        EXPECT_FALSE(control->FlashScanner());
        EXPECT_EQ(comm->opens(), 0);
        EXPECT_EQ(device->bytesReceived(), 0);
        EXPECT_TRUE(deviceAs<sim::KestrelModel>().programmed().empty());
    }
    Bytes read(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string idA, idB, mot, tab;
    Bytes image, table;
};

TEST_F(SignedFlashTest, FirmwareAndTableSignedByATrustedKeyAreFlashedAndTheirSignaturesShown) {
    for (const std::string kind : {"", "-l"}) {
        sign(mot, "a", kind);
        sign(tab, "a", kind);
        trustA();
        control->trust().setAllowLegacySignatures(kind == "-l");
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

// Anything but a regular file where the firmware or its table should be cannot be checked, so under
// the requirement it is refused with a trust error of its own; a pipe fed with an unsigned file is
// never read as firmware.
TEST_F(SignedFlashTest, APipeOrAFolderInPlaceOfASignedFileIsRefusedAndNothingIsSent) {
    sign(mot);
    sign(tab);
    trustA();
    Bytes unsignedMot = read(mot);
    {
        std::string pipe = scratch.path("piped.mot");
        FedPipe fed(pipe, unsignedMot);
        expectRefusedWith(pipe, kNotChecked, pipe);
    }
    std::string folder = scratch.path("folder.mot");
    std::filesystem::create_directory(folder);
    expectRefusedWith(folder, kNotChecked, folder);
    // The table beside a signed firmware file, a pipe this time.
    {
        std::filesystem::remove(tab);
        std::filesystem::remove(tab + ".minisig");
        FedPipe fed(tab, table);
        expectRefusedWith(mot, kNotChecked, tab);
    }
}

// A signature that is there but cannot be read is not the same as no signature: with a trusted key
// given, even without the requirement, the file is refused.
TEST_F(SignedFlashTest, ASignatureThatIsNotARegularFileRefusesTheFileEvenWithoutTheRequirement) {
    trustA(false);
    std::filesystem::create_directory(mot + ".minisig");
    expectRefusedWith(mot, kBadSignatureFile, mot + ".minisig");
    std::filesystem::remove(mot + ".minisig");
    sign(mot);
    Bytes signature = read(mot + ".minisig");
    std::filesystem::remove(mot + ".minisig");
    FedPipe fed(mot + ".minisig", signature);
    expectRefusedWith(mot, kBadSignatureFile, mot + ".minisig");
}

// The file is rewritten in place after its check and put back after it was parsed: the scanner gets
// the signed image or nothing, never the other one.
TEST_F(SignedFlashTest, AFileRewrittenBetweenItsCheckAndItsParseNeverSendsTheOtherImage) {
    sign(mot);
    sign(tab);
    trustA();
    Bytes signedText = read(mot);
    Bytes otherImage = image;
    for (size_t i = 0x1000; i < otherImage.size(); ++i) otherImage[i] ^= 0x5A;
    Bytes otherText = toBytes(SRecordWriter::file(otherImage));
    ASSERT_EQ(otherText.size(), signedText.size());
    SwapWhileParsing swapper(mot, signedText, otherText);
    control->setEvents(&swapper);
    bool verified = control->VerifyFile(mot);
    EXPECT_TRUE(swapper.swapped());
    if (verified) {
        ASSERT_TRUE(control->FlashScanner()) << (host.boxes.empty() ? "" : host.boxes.front());
        EXPECT_EQ(deviceAs<sim::KestrelModel>().programmed(), image);
    } else {
        EXPECT_EQ(device->bytesReceived(), 0);
    }
    EXPECT_NE(deviceAs<sim::KestrelModel>().programmed(), otherImage);
    control->setEvents(&events);
}

// The kind that signs the file itself is accepted only when asked for: its algorithm bytes are not
// signed, so by default only the prehashed kind passes.
TEST_F(SignedFlashTest, ALegacySignatureIsRefusedUnlessLegacySignaturesAreAllowed) {
    sign(mot, "a", "-l");
    sign(tab);
    trustA();
    expectRefusedWith(mot, kBadSignatureFile, mot + ".minisig");
    control->trust().setAllowLegacySignatures(true);
    ASSERT_TRUE(control->VerifyFile(mot)) << (host.boxes.empty() ? "" : host.boxes.front());
    ASSERT_TRUE(control->FirmwareSignature());
    EXPECT_FALSE(control->FirmwareSignature()->prehashed);
}

// Each file's signature is its own: a signed table does not make its unsigned firmware signed.
TEST_F(SignedFlashTest, AnUnsignedFirmwareWithASignedTableShowsNoSignatureForTheFirmware) {
    sign(tab);
    trustA(false);
    ASSERT_TRUE(control->VerifyFile(mot)) << (host.boxes.empty() ? "" : host.boxes.front());
    EXPECT_FALSE(control->FirmwareSignature());
    ASSERT_TRUE(control->TableSignature());
    EXPECT_EQ(control->TableSignature()->file, tab);
    EXPECT_EQ(control->TableSignature()->keyId, idA);
}

}  // namespace
}  // namespace vantor::testing
