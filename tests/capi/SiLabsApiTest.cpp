// The SiLabs coprocessor control through the C interface, over the simulated coprocessor loader on
// virtual time: a flash, a refused erase with its box and last error, and a load error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capi/SiLabsHandle.h"
#include "silabs/SiLabsFixture.h"
#include "vantor/vantor.h"

namespace vantor::testing {
namespace {

// A C handle is built over the simulated coprocessor link of SiLabsTest. Boxes are collected
// through the message callback and turns are counted through the turn callback; each callback gets
// this fixture as its user pointer.
class SiLabsApiTest : public SiLabsTest {
protected:
    void SetUp() override {
        SiLabsTest::SetUp();
        // The init-capture copies comm, so the factory holds its own reference and not the
        // fixture's member.
        handle = new vantor_silabs([c = comm] { return c; });
        vantor_silabs_set_message_callback(handle, &SiLabsApiTest::message, this);
        vantor_silabs_set_turn_callback(handle, &SiLabsApiTest::turn, this);
        // Each test starts on port "3", which AFlashDeliversTheImage reads back.
        ASSERT_EQ(vantor_silabs_set_port(handle, "3"), VANTOR_OK);
    }
    // The handle goes before the base fixture is torn down, because it was built over that
    // fixture's comm.
    void TearDown() override {
        vantor_silabs_destroy(handle);
        SiLabsTest::TearDown();
    }
    // Both callbacks are static members, so they convert to the plain C function pointers that the
    // setters take.
    static void message(void* user, const char* text) { static_cast<SiLabsApiTest*>(user)->boxes.push_back(text); }
    static void turn(void* user) { ++static_cast<SiLabsApiTest*>(user)->turns; }

    vantor_silabs* handle = nullptr;
    std::vector<std::string> boxes;
    int turns = 0;
};

// The 700-byte image loads and reports its size as 700, then flashes with a pause of 0 ms after
// each byte. A good flash shows no box but does call the turn callback.
TEST_F(SiLabsApiTest, AFlashDeliversTheImage) {
    Bytes image = Pattern(700);
    ASSERT_EQ(vantor_silabs_verify(handle, dir.write("fw.hex", HexFileFor(image)).c_str(), 0), VANTOR_OK);
    EXPECT_EQ(vantor_silabs_file_size(handle), 700);
    ASSERT_EQ(vantor_silabs_flash(handle, 0), VANTOR_OK) << vantor_silabs_error_description(handle);
    EXPECT_EQ(model->programmed(), image);
    EXPECT_TRUE(boxes.empty());
    EXPECT_GT(turns, 0);
    EXPECT_STREQ(vantor_silabs_port(handle), "3");
}

// The fault makes the simulated loader answer the erase command with 0x15. The flash then fails
// with exactly one box, which joins the source and the description with \r\n, and the handle keeps
// 2002 as its last number.
TEST_F(SiLabsApiTest, ARefusedEraseShowsItsBoxAndKeepsTheErrorWithItsNumber) {
    sim::DeviceOptions options;
    options.faults.answer("erase", 0x15);
    // The faulty options are attached before verify, so that model is the one the flash reaches.
    attach(options);
    ASSERT_EQ(vantor_silabs_verify(handle, dir.write("fw.hex", HexFileFor(Pattern(100))).c_str(), 0), VANTOR_OK);
    ASSERT_EQ(vantor_silabs_flash(handle, 0), VANTOR_FAILED);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], kBoxFirstLine + "\r\nError Source: QuvexSiLabs.EraseMemory\r\nError Description: The scanner "
                                        "rejected the erase command and returned 0x15.");
    EXPECT_EQ(vantor_silabs_error_number(handle), 2002);
    EXPECT_STREQ(vantor_silabs_error_source(handle), "QuvexSiLabs.EraseMemory");
    EXPECT_STREQ(vantor_silabs_error_description(handle), "The scanner rejected the erase command and returned 0x15.");
}

// A bad first hex line fails with number 1000. A pause of 20 is outside 0 to 19 and gives
// VANTOR_INVALID. Port "70000" fails with number 6.
TEST_F(SiLabsApiTest, ALoadErrorAndBadArgumentsComeBackAsTheLastError) {
    EXPECT_EQ(vantor_silabs_verify(handle, dir.write("bad.hex", "nonsense\r\n").c_str(), 0), VANTOR_FAILED);
    EXPECT_EQ(vantor_silabs_error_number(handle), 1000);
    EXPECT_STREQ(vantor_silabs_error_description(handle), "Line 1 contains an invalid line start character.");
    EXPECT_EQ(vantor_silabs_flash(handle, 20), VANTOR_INVALID);
    EXPECT_STREQ(vantor_silabs_error_description(handle), "The pause after each byte is 0 to 19 ms.");
    EXPECT_EQ(vantor_silabs_set_port(handle, "70000"), VANTOR_FAILED);
    EXPECT_EQ(vantor_silabs_error_number(handle), 6);
}

// The flash control's trust settings on the coprocessor's handle: an unsigned file under the
// requirement is refused with its own number and never sent; a signed one is loaded, names its
// signer and flashes. Signed by minisign.
TEST_F(SiLabsApiTest, AnUnsignedFileUnderTheRequirementIsNeverSentAndASignedOneFlashes) {
    // The test skips when the minisign tool cannot be run.
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    const std::string pub = dir.path("line.pub"), key = dir.path("line.key");
    // -G makes a new key pair, and -W leaves the secret key without a password, so no prompt
    // blocks the test.
    ASSERT_EQ(std::system(("minisign -G -W -p " + pub + " -s " + key + " >/dev/null 2>&1").c_str()), 0);
    Bytes image = Pattern(300);
    const std::string file = dir.write("fw.hex", HexFileFor(image));
    ASSERT_EQ(vantor_silabs_add_trusted_key(handle, pub.c_str()), VANTOR_OK);
    ASSERT_EQ(vantor_silabs_set_require_signature(handle, 1), VANTOR_OK);
    EXPECT_EQ(vantor_silabs_require_signature(handle), 1);
    // Legacy signatures are still off here, although the test never turns them off.
    EXPECT_EQ(vantor_silabs_allow_legacy_signatures(handle), 0);

    // The unsigned file is refused at verify and again at flash with VANTOR_ERROR_UNSIGNED. No
    // port open and no received bytes show that nothing was sent.
    EXPECT_EQ(vantor_silabs_verify(handle, file.c_str(), 0), VANTOR_FAILED);
    EXPECT_EQ(vantor_silabs_error_number(handle), VANTOR_ERROR_UNSIGNED) << vantor_silabs_error_description(handle);
    EXPECT_EQ(vantor_silabs_flash(handle, 0), VANTOR_FAILED);
    EXPECT_EQ(vantor_silabs_error_number(handle), VANTOR_ERROR_UNSIGNED) << vantor_silabs_error_description(handle);
    EXPECT_EQ(comm->opens(), 0);
    EXPECT_EQ(model->bytesReceived(), 0);

    // The file is signed with the trusted key and the comment "coprocessor 4". A minisign key ID
    // is 8 bytes, shown as 16 hex characters.
    ASSERT_EQ(std::system(("minisign -S -s " + key + " -m " + file + " -t 'coprocessor 4' >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(vantor_silabs_verify(handle, file.c_str(), 0), VANTOR_OK) << vantor_silabs_error_description(handle);
    EXPECT_EQ(std::string(vantor_silabs_signature_key_id(handle)).size(), 16u);
    EXPECT_STREQ(vantor_silabs_trusted_comment(handle), "coprocessor 4");
    ASSERT_EQ(vantor_silabs_flash(handle, 0), VANTOR_OK) << vantor_silabs_error_description(handle);
    EXPECT_EQ(model->programmed(), image);
}

}  // namespace
}  // namespace vantor::testing
