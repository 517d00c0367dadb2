// The C interface as a C host uses it: callbacks with a user pointer, status codes and the last
// error, over the real control and a simulated Kestrel on virtual time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capi/PylonXHandle.h"
#include "sim/KestrelModel.h"
#include "sim/ModelRegistry.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"
#include "support/SRecordWriter.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"
#include "vantor/vantor.h"

namespace vantor::testing {
namespace {

// What the C host's callbacks saw, and what they do.
struct Recorder {
    std::vector<std::string> phases;  // the non-progress events by name, and each progress channel's first report
    std::vector<std::pair<int, float>> progress;
    std::vector<std::string> boxes;
    std::vector<std::string> questions;
    bool answer = false;
    int turns = 0;
    vantor_pylonx* control = nullptr;
    int cancelOnKind = 0;
    int busyStatus = -1;

    static void event(void* user, int kind, float percent) {
        auto* r = static_cast<Recorder*>(user);
        if (kind <= VANTOR_EVENT_FILE_VERIFY_PROGRESS)
            r->progress.emplace_back(kind, percent);
        else
            r->phases.push_back(vantor_event_name(kind));
        if (kind == r->cancelOnKind) vantor_pylonx_cancel(r->control);
        // A second operation of the same control from inside its callback is refused.
        if (r->busyStatus == -1 && kind == VANTOR_EVENT_SOFTWARE_DOWNLOAD_BEGIN)
            r->busyStatus = vantor_pylonx_set_model(r->control, 9);
    }
    static void message(void* user, const char* text) { static_cast<Recorder*>(user)->boxes.push_back(text); }
    static int question(void* user, const char* text) {
        auto* r = static_cast<Recorder*>(user);
        r->questions.push_back(text);
        return r->answer ? 1 : 0;
    }
    static void turn(void* user) { ++static_cast<Recorder*>(user)->turns; }
    std::vector<float> channel(int kind) const {
        std::vector<float> v;
        for (auto& [k, p] : progress)
            if (k == kind) v.push_back(p);
        return v;
    }
};

class CApiTest : public VirtualTimeTest {
protected:
    void SetUp() override {
        VirtualTimeTest::SetUp();
        comm = std::make_shared<sim::VirtualComm>(clock);
        control = new vantor_pylonx([this] { return comm; });
        recorder.control = control;
        vantor_pylonx_set_event_callback(control, &Recorder::event, &recorder);
        vantor_pylonx_set_message_callback(control, &Recorder::message, &recorder);
        vantor_pylonx_set_question_callback(control, &Recorder::question, &recorder);
        vantor_pylonx_set_turn_callback(control, &Recorder::turn, &recorder);
    }
    void TearDown() override {
        vantor_pylonx_destroy(control);
        link.reset();
        device.reset();
        VirtualTimeTest::TearDown();
    }
    // A simulated Kestrel of this identity at the end of the line.
    void kestrel(const std::string& id = "000A") {
        sim::DeviceOptions options;
        options.id = id;
        options.base = "12345";
        device = sim::MakeDeviceModel(1, options);
        link = std::make_unique<sim::VirtualDeviceLink>(*comm, *device, clock);
    }
    // Kestrel firmware with its base number and identity where the S-record reader finds them.
    std::string firmware(uint16_t id = 0x000A, size_t size = 5000) {
        image = Bytes(size);
        uint32_t x = 7;
        for (auto& b : image) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
        for (size_t i = 0; i < 5; ++i) image[0xFF0 + i] = static_cast<uint8_t>("12345"[i]);
        image[0xFFE] = static_cast<uint8_t>(id >> 8);
        image[0xFFF] = static_cast<uint8_t>(id);
        return scratch.write("app.mot", SRecordWriter::file(image));
    }
    std::string errorText() const {
        return std::to_string(vantor_pylonx_error_number(control)) + " | " + vantor_pylonx_error_source(control) +
               " | " + vantor_pylonx_error_description(control);
    }

    std::shared_ptr<sim::VirtualComm> comm;
    std::unique_ptr<sim::DeviceModel> device;
    std::unique_ptr<sim::VirtualDeviceLink> link;
    vantor_pylonx* control = nullptr;
    Recorder recorder;
    ScratchDir scratch;
    Bytes image;
};

TEST_F(CApiTest, AFlashRaisesTheEventsInOrderAndTheImageArrives) {
    kestrel();
    ASSERT_EQ(vantor_pylonx_set_model(control, 1), VANTOR_OK);
    ASSERT_EQ(vantor_pylonx_verify(control, firmware().c_str()), VANTOR_OK) << errorText();
    EXPECT_EQ(std::string(vantor_pylonx_file_id(control)), "000A");
    EXPECT_FALSE(recorder.channel(VANTOR_EVENT_FILE_VERIFY_PROGRESS).empty());
    recorder.progress.clear();

    ASSERT_EQ(vantor_pylonx_flash(control), VANTOR_OK) << errorText();
    EXPECT_EQ(recorder.phases, (std::vector<std::string>{"BootDownloadBegin", "BootDownloadComplete",
                                                         "SoftwareDownloadBegin", "SoftwareDownloadComplete"}));
    for (int kind : {VANTOR_EVENT_BOOT_DOWNLOAD_PROGRESS, VANTOR_EVENT_DOWNLOAD_PROGRESS}) {
        SCOPED_TRACE(vantor_event_name(kind));
        auto p = recorder.channel(kind);
        ASSERT_GE(p.size(), 3u);
        EXPECT_EQ(p.front(), 0.0f);
        EXPECT_EQ(p.back(), 100.0f);
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    }
    EXPECT_GT(recorder.turns, 0);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(device->flashedImage(), image);
    EXPECT_EQ(vantor_pylonx_error_number(control), 0);
    // The control's own callback refused a second operation while the flash ran.
    EXPECT_EQ(recorder.busyStatus, VANTOR_BUSY);
    EXPECT_EQ(vantor_pylonx_model(control), 1);
}

TEST_F(CApiTest, ARefusedFileShowsItsBoxThroughTheCallbackAndKeepsTheError) {
    ASSERT_EQ(vantor_pylonx_verify(control, firmware(0x0077).c_str()), VANTOR_FAILED);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0],
              "The file selected does not contain software for the selected scanner model.  Please select a file for "
              "the selected scanner.");
    EXPECT_EQ(vantor_pylonx_error_number(control), 4008);
    EXPECT_STREQ(vantor_pylonx_error_source(control), "PylonX.VerifyFile");
    EXPECT_STREQ(vantor_pylonx_error_description(control),
                 "The scanner model identified within the file does not match what was expected.");
}

TEST_F(CApiTest, AQuestionAnsweredNoThroughTheCallbackStopsBeforeTheErase) {
    kestrel("0001");  // another identity than the file's
    vantor_pylonx_set_user_mode(control, 1);
    vantor_pylonx_set_internal(control, 1);
    ASSERT_EQ(vantor_pylonx_verify(control, firmware().c_str()), VANTOR_OK) << errorText();
    ASSERT_EQ(vantor_pylonx_flash(control), VANTOR_FAILED);
    ASSERT_EQ(recorder.questions.size(), 1u);
    EXPECT_EQ(recorder.questions[0],
              "The ID within the file does not match the ID retreived from the scanner.\r\nScanner ID: 0001\r\nFile "
              "ID: 000A\r\nDo you wish to continue anyway?");
    EXPECT_EQ(dynamic_cast<sim::KestrelModel&>(*device).erases(), 0);
    EXPECT_EQ(vantor_pylonx_error_number(control), VANTOR_ERROR_NOT_DONE);
    EXPECT_STREQ(vantor_pylonx_error_source(control), "PylonX.FlashScanner");
    EXPECT_EQ(std::string(vantor_pylonx_error_description(control)), recorder.questions[0]);
}

TEST_F(CApiTest, CancelFromAnEventCallbackEndsTheFlashBeforeTheDownload) {
    kestrel();
    ASSERT_EQ(vantor_pylonx_verify(control, firmware().c_str()), VANTOR_OK) << errorText();
    recorder.cancelOnKind = VANTOR_EVENT_BOOT_DOWNLOAD_PROGRESS;
    ASSERT_EQ(vantor_pylonx_flash(control), VANTOR_FAILED);
    EXPECT_EQ(recorder.boxes, std::vector<std::string>{"Flash procedure canceled."});
    EXPECT_EQ(std::count(recorder.phases.begin(), recorder.phases.end(), "SoftwareDownloadBegin"), 0);
    EXPECT_EQ(dynamic_cast<sim::KestrelModel&>(*device).erases(), 0);
    EXPECT_EQ(vantor_pylonx_error_number(control), VANTOR_ERROR_NOT_DONE);
    EXPECT_STREQ(vantor_pylonx_error_description(control), "Flash procedure canceled.");
}

TEST_F(CApiTest, TheLastErrorAfterAFailedFlashIsTheOneItsReportShows) {
    // Nobody at the end of the line: the wake-up fails after its retries.
    ASSERT_EQ(vantor_pylonx_verify(control, firmware().c_str()), VANTOR_OK) << errorText();
    ASSERT_EQ(vantor_pylonx_flash(control), VANTOR_FAILED);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    int32_t number = vantor_pylonx_error_number(control);
    EXPECT_GE(number, 8000);
    EXPECT_LE(number, 8008);
    std::string expected = "An error was encountered during the flash process.\r\nError Number: " + std::to_string(number) +
                           "\r\nError Source: " + vantor_pylonx_error_source(control) +
                           "\r\nError Description: " + vantor_pylonx_error_description(control);
    EXPECT_EQ(recorder.boxes[0], expected);
    EXPECT_NE(std::string(vantor_pylonx_error_description(control)), "");
    // The next call that succeeds clears it.
    ASSERT_EQ(vantor_pylonx_set_erase_all(control, 1), VANTOR_OK);
    EXPECT_EQ(vantor_pylonx_error_number(control), 0);
    EXPECT_STREQ(vantor_pylonx_error_source(control), "");
}

TEST_F(CApiTest, PropertyErrorsComeBackAsStatusAndLastError) {
    struct Case {
        const char* what;
        int status;
        int32_t number;
        const char* source;
    };
    std::vector<std::pair<Case, std::function<int()>>> cases = {
        {{"model 0", VANTOR_FAILED, 1, "PylonX.ScannerModel"}, [&] { return vantor_pylonx_set_model(control, 0); }},
        {{"port beyond 16 bits", VANTOR_FAILED, 6, "PylonX.ComPort"}, [&] { return vantor_pylonx_set_port(control, "40000"); }},
        {{"empty port", VANTOR_INVALID, 5, "PylonX.ComPort"}, [&] { return vantor_pylonx_set_port(control, ""); }},
        {{"bytes per write", VANTOR_INVALID, 5, "PylonX.BytesPerWrite"},
         [&] { return vantor_pylonx_set_bytes_per_write(control, 40000); }},
        {{"no file", VANTOR_INVALID, 5, "PylonX.VerifyFile"}, [&] { return vantor_pylonx_verify(control, nullptr); }},
    };
    for (auto& [c, call] : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(), c.status);
        EXPECT_EQ(vantor_pylonx_error_number(control), c.number);
        EXPECT_STREQ(vantor_pylonx_error_source(control), c.source);
    }
    EXPECT_STREQ(vantor_pylonx_error_description(control) + 0, "No file was named.");
    EXPECT_EQ(vantor_pylonx_set_port(control, "/dev/ttyUSB7"), VANTOR_OK);
    EXPECT_STREQ(vantor_pylonx_port(control), "/dev/ttyUSB7");
    EXPECT_EQ(vantor_pylonx_set_port(nullptr, "x"), VANTOR_INVALID);
    EXPECT_EQ(vantor_pylonx_error_number(nullptr), 0);
}

TEST_F(CApiTest, WithoutCallbacksQuestionsAreAnsweredNoAndBoxesGoToStandardError) {
    kestrel("0001");
    vantor_pylonx_set_question_callback(control, nullptr, nullptr);
    vantor_pylonx_set_message_callback(control, nullptr, nullptr);
    vantor_pylonx_set_user_mode(control, 1);
    vantor_pylonx_set_internal(control, 1);
    ASSERT_EQ(vantor_pylonx_verify(control, firmware().c_str()), VANTOR_OK) << errorText();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(vantor_pylonx_flash(control), VANTOR_FAILED);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Do you wish to continue anyway?"), std::string::npos) << err;
    EXPECT_EQ(dynamic_cast<sim::KestrelModel&>(*device).erases(), 0);
    // The test's own host is back in place after the call.
    EXPECT_EQ(&vantor::host(), &host);
}

TEST(CApiVersion, VersionAndEventNames) {
    EXPECT_EQ(vantor_abi_version(), VANTOR_ABI_VERSION);
    EXPECT_STRNE(vantor_version(), "0.0.0");
    EXPECT_STREQ(vantor_event_name(1), "DownloadProgress");
    EXPECT_STREQ(vantor_event_name(8), "SoftwareDownloadComplete");
    EXPECT_EQ(vantor_event_name(0), nullptr);
    EXPECT_EQ(vantor_event_name(9), nullptr);
}

}  // namespace
}  // namespace vantor::testing

namespace vantor::testing {
namespace {

TEST_F(CApiTest, AnUnsignedFileUnderTheRequirementIsRefusedWithItsOwnNumberAndNothingIsSent) {
    kestrel();
    std::string keys = scratch.write("keys/line.pub",
                                     toBytes("untrusted comment: minisign public key 88420FAEE5FB4E23\n"
                                             "RWQjTvvlrg9CiBU7E1aKV56XN5ZbQgfW3NZIO8JXVcqeE1GjqkvFwbNA\n"));
    ASSERT_EQ(vantor_pylonx_set_model(control, 1), VANTOR_OK);
    ASSERT_EQ(vantor_pylonx_set_trusted_keys_folder(control, scratch.path("keys").c_str()), VANTOR_OK);
    EXPECT_EQ(std::string(vantor_pylonx_trusted_keys_folder(control)), scratch.path("keys"));
    ASSERT_EQ(vantor_pylonx_set_require_signature(control, 1), VANTOR_OK);
    EXPECT_EQ(vantor_pylonx_require_signature(control), 1);

    std::string file = firmware();
    EXPECT_EQ(vantor_pylonx_verify(control, file.c_str()), VANTOR_FAILED);
    EXPECT_EQ(vantor_pylonx_error_number(control), VANTOR_ERROR_UNSIGNED) << errorText();
    EXPECT_NE(std::string(vantor_pylonx_error_description(control)).find("minisign -Sm " + file), std::string::npos)
        << errorText();
    EXPECT_EQ(vantor_pylonx_flash(control), VANTOR_FAILED);
    EXPECT_EQ(vantor_pylonx_error_number(control), VANTOR_ERROR_UNSIGNED) << errorText();
    EXPECT_STREQ(vantor_pylonx_signature_key_id(control), "");
    EXPECT_STREQ(vantor_pylonx_trusted_comment(control), "");
    EXPECT_EQ(comm->opens(), 0);
    EXPECT_EQ(device->bytesReceived(), 0);

    // Without the requirement an unsigned file passes; a key added by name is a key too.
    ASSERT_EQ(vantor_pylonx_set_require_signature(control, 0), VANTOR_OK);
    ASSERT_EQ(vantor_pylonx_add_trusted_key(control, keys.c_str()), VANTOR_OK);
    EXPECT_EQ(vantor_pylonx_verify(control, file.c_str()), VANTOR_OK) << errorText();
    ASSERT_EQ(vantor_pylonx_add_trusted_key(control, nullptr), VANTOR_OK);
    ASSERT_EQ(vantor_pylonx_set_trusted_keys_folder(control, scratch.path("nowhere").c_str()), VANTOR_OK);
    EXPECT_EQ(vantor_pylonx_verify(control, file.c_str()), VANTOR_FAILED);
    EXPECT_EQ(vantor_pylonx_error_number(control), VANTOR_ERROR_BAD_TRUSTED_KEY) << errorText();
}

}  // namespace
}  // namespace vantor::testing
