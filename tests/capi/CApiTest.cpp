// The C interface as a C host uses it: callbacks with a user pointer, status codes and the last
// error, over the real control and a simulated Kestrel on virtual time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capi/PylonXHandle.h"
#include "history/HistoryLocation.h"
#include "history/SqliteHistory.h"
#include "platform/Sha256.h"
#include "platform/Utf8Path.h"
#include "sim/KestrelModel.h"
#include "sim/ModelRegistry.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"
#include "support/SRecordWriter.h"
#include "support/ScratchDir.h"
#include "support/VirtualTime.h"
#include "trust/MinisignKey.h"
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
    // Calls a host makes while the flash runs: from the download's first event and from every box.
    std::function<void()> whileRunning;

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
        if (r->whileRunning && kind == VANTOR_EVENT_SOFTWARE_DOWNLOAD_BEGIN) r->whileRunning();
    }
    static void message(void* user, const char* text) {
        auto* r = static_cast<Recorder*>(user);
        r->boxes.push_back(text);
        if (r->whileRunning) r->whileRunning();
    }
    static int question(void* user, const char* text) {
        auto* r = static_cast<Recorder*>(user);
        r->questions.push_back(text);
        return r->answer ? 1 : 0;
    }
    std::function<void()> onTurn;
    static void turn(void* user) {
        auto* r = static_cast<Recorder*>(user);
        ++r->turns;
        if (r->onTurn) r->onTurn();
    }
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

// A host hands the C interface UTF-8 names; a folder whose name holds letters outside the system's
// ANSI code page (Windows) still holds the firmware, the boot images, the binary copy and the record.
TEST_F(CApiTest, NamesOutsideTheAnsiCodePageReachTheFirmwareTheBootImagesTheCopyAndTheRecord) {
    namespace fs = std::filesystem;
    kestrel();
    const std::string folder = scratch.path("Jos\xC3\xA9 \xCE\xA3");
    const std::string resources = folder + "/resources \xCE\xA3";
    fs::create_directories(PathFromUtf8(resources));
    const std::string builtIn = vantor_pylonx_resources(control);
    for (const auto& entry : fs::directory_iterator(PathFromUtf8(builtIn)))
        if (entry.path().extension() == ".txt")
            fs::copy_file(entry.path(), PathFromUtf8(resources) / entry.path().filename());
    const std::string file = folder + "/app \xCE\xA3.mot";
    fs::rename(PathFromUtf8(firmware()), PathFromUtf8(file));
    const std::string records = folder + "/records \xCE\xA3.db";

    ASSERT_EQ(vantor_pylonx_set_resources(control, resources.c_str()), VANTOR_OK) << errorText();
    ASSERT_EQ(vantor_pylonx_set_history(control, records.c_str()), VANTOR_OK) << errorText();
    ASSERT_EQ(vantor_pylonx_set_save_copy(control, 1), VANTOR_OK) << errorText();
    ASSERT_EQ(vantor_pylonx_verify(control, file.c_str()), VANTOR_OK) << errorText();
    EXPECT_TRUE(fs::is_regular_file(PathFromUtf8(folder + "/app \xCE\xA3.bin")));
    ASSERT_EQ(vantor_pylonx_flash(control), VANTOR_OK) << errorText();
    EXPECT_EQ(device->flashedImage(), image);
    EXPECT_STREQ(vantor_pylonx_history_problem(control), "");
    ASSERT_TRUE(fs::is_regular_file(PathFromUtf8(records)));
    auto kept = HistoryLocation::open(records)->query({});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].result, "ok");
    EXPECT_NE(kept[0].filePath.find("app \xCE\xA3.mot"), std::string::npos) << kept[0].filePath;
    EXPECT_EQ(kept[0].fileSha256, sha256Hex(toBytes(SRecordWriter::file(image))));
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

// A call refused as busy from inside a flash changes nothing: the running flash keeps its error, its
// verified file and its record, which names the flash that ran (one record, not a second "failed" one
// in its place).
TEST_F(CApiTest, ABusyCallLeavesTheRunningFlashsErrorAndRecordAlone) {
    struct Case {
        const char* what;
        bool scanner;  // a Kestrel at the end of the line, else nobody (the wake-up fails)
    };
    for (const Case& t : {Case{"a flash that succeeds", true}, Case{"a flash that fails", false}}) {
        SCOPED_TRACE(t.what);
        TearDown();
        SetUp();
        if (t.scanner) kestrel();
        const std::string records = scratch.path(std::string("records-") + (t.scanner ? "ok" : "failed") + ".db");
        ASSERT_EQ(vantor_pylonx_set_history(control, records.c_str()), VANTOR_OK);
        const std::string file = firmware();
        ASSERT_EQ(vantor_pylonx_verify(control, file.c_str()), VANTOR_OK) << errorText();
        std::vector<int> refused;
        recorder.whileRunning = [&] {
            refused.push_back(vantor_pylonx_flash(control));
            refused.push_back(vantor_pylonx_verify(control, "elsewhere.mot"));
            refused.push_back(vantor_pylonx_set_erase_all(control, 1));
        };
        const int status = vantor_pylonx_flash(control);
        recorder.whileRunning = nullptr;
        ASSERT_FALSE(refused.empty());
        for (int r : refused) EXPECT_EQ(r, VANTOR_BUSY);
        EXPECT_EQ(vantor_pylonx_erase_all(control), 0);
        if (t.scanner) {
            EXPECT_EQ(status, VANTOR_OK) << errorText();
            EXPECT_EQ(vantor_pylonx_error_number(control), 0);
        } else {
            // The error the control kept and showed, not the text of the box under "not done".
            EXPECT_EQ(status, VANTOR_FAILED);
            EXPECT_GE(vantor_pylonx_error_number(control), 8000) << errorText();
            EXPECT_LE(vantor_pylonx_error_number(control), 8008) << errorText();
        }
        EXPECT_STREQ(vantor_pylonx_history_problem(control), "");
        auto kept = HistoryLocation::open(records)->query({});
        EXPECT_EQ(kept.size(), 1u);
        if (kept.size() != 1u) continue;
        EXPECT_EQ(kept[0].result, t.scanner ? "ok" : "failed");
        EXPECT_EQ(kept[0].modelNumber, std::optional<long long>(1));
        if (!t.scanner) {
            EXPECT_EQ(kept[0].errorNumber, std::optional<long long>(vantor_pylonx_error_number(control)));
        }
        // The file verified before still is the one a next flash sends.
        if (t.scanner) {
            EXPECT_EQ(vantor_pylonx_flash(control), VANTOR_OK) << errorText();
            EXPECT_EQ(HistoryLocation::open(records)->query({}).size(), 2u);
        }
    }
}

// A handle made on one thread and handed to a worker: the record of the worker's flash names the
// model the handle was set to, and the verify refused there names it too.
TEST_F(CApiTest, TheRecordOfAFlashOnAnotherThreadNamesTheHandlesModel) {
    kestrel();
    const std::string records = scratch.path("records.db");
    ASSERT_EQ(vantor_pylonx_set_history(control, records.c_str()), VANTOR_OK);
    ASSERT_EQ(vantor_pylonx_set_model(control, 1), VANTOR_OK);
    const std::string foreign = scratch.path("foreign.mot");
    std::filesystem::rename(firmware(0x0077), foreign);
    const std::string good = firmware();
    int verified = -1, refused = -1, flashed = -1;
    std::thread worker([&] {
        setClock(&clock);
        refused = vantor_pylonx_verify(control, foreign.c_str());
        verified = vantor_pylonx_verify(control, good.c_str());
        if (verified == VANTOR_OK) flashed = vantor_pylonx_flash(control);
        setClock(nullptr);
    });
    worker.join();
    EXPECT_EQ(refused, VANTOR_FAILED);
    ASSERT_EQ(verified, VANTOR_OK) << errorText() << " " << (recorder.boxes.empty() ? "" : recorder.boxes.back());
    ASSERT_EQ(flashed, VANTOR_OK) << errorText();
    auto kept = HistoryLocation::open(records)->query({});
    ASSERT_EQ(kept.size(), 2u);
    for (const auto& r : kept) {
        SCOPED_TRACE(r.result);
        EXPECT_EQ(r.model, "Kestrel");
        EXPECT_EQ(r.modelNumber, std::optional<long long>(1));
    }
}

// A Kestrel does not stop its download for a cancel, so a cancel asked for during it is not
// honoured: it ends with that flash instead of stopping the next flash of the handle, or of another
// handle made on the same thread (the two share the flag).
TEST_F(CApiTest, ACancelTheFlashDidNotHonourEndsWithIt) {
    for (bool sameHandle : {true, false}) {
        SCOPED_TRACE(sameHandle ? "the same handle" : "another handle of the thread");
        TearDown();
        SetUp();
        kestrel();
        // The other handle, made before the cancel, with a Kestrel of its own.
        auto otherComm = std::make_shared<sim::VirtualComm>(clock);
        sim::DeviceOptions options;
        options.id = "000A";
        options.base = "12345";
        auto otherDevice = sim::MakeDeviceModel(1, options);
        sim::VirtualDeviceLink otherLink(*otherComm, *otherDevice, clock);
        vantor_pylonx other([otherComm] { return otherComm; });
        vantor_pylonx_set_message_callback(&other, &Recorder::message, &recorder);

        ASSERT_EQ(vantor_pylonx_verify(control, firmware().c_str()), VANTOR_OK) << errorText();
        recorder.cancelOnKind = VANTOR_EVENT_SOFTWARE_DOWNLOAD_BEGIN;
        ASSERT_EQ(vantor_pylonx_flash(control), VANTOR_OK) << errorText();
        EXPECT_EQ(device->flashedImage(), image);
        recorder.cancelOnKind = 0;
        recorder.boxes.clear();

        vantor_pylonx* next = sameHandle ? control : &other;
        ASSERT_EQ(vantor_pylonx_verify(next, firmware(0x000A, 6000).c_str()), VANTOR_OK);
        EXPECT_EQ(vantor_pylonx_flash(next), VANTOR_OK)
            << vantor_pylonx_error_number(next) << " " << vantor_pylonx_error_description(next);
        EXPECT_EQ(recorder.boxes, std::vector<std::string>{});
        EXPECT_EQ((sameHandle ? device : otherDevice)->flashedImage(), image);
    }
}

// The same for the single steps: a cancel asked for during a step that does not stop for one (a
// Kestrel's download) ends with that step, and the host's next flash is not cancelled by it.
TEST_F(CApiTest, ACancelASingleStepDidNotHonourEndsWithIt) {
    kestrel();
    ASSERT_EQ(vantor_pylonx_verify(control, firmware().c_str()), VANTOR_OK) << errorText();
    ASSERT_EQ(vantor_pylonx_enter_flash_mode(control), VANTOR_OK) << errorText();
    ASSERT_EQ(vantor_pylonx_erase(control), VANTOR_OK) << errorText();
    recorder.cancelOnKind = VANTOR_EVENT_DOWNLOAD_PROGRESS;
    ASSERT_EQ(vantor_pylonx_download(control), VANTOR_OK) << errorText();
    recorder.cancelOnKind = 0;
    ASSERT_EQ(vantor_pylonx_exit_flash_mode(control), VANTOR_OK) << errorText();
    EXPECT_EQ(device->flashedImage(), image);

    ASSERT_EQ(vantor_pylonx_verify(control, firmware(0x000A, 6000).c_str()), VANTOR_OK);
    EXPECT_EQ(vantor_pylonx_flash(control), VANTOR_OK) << errorText();
    EXPECT_EQ(recorder.boxes, std::vector<std::string>{});
    EXPECT_EQ(device->flashedImage(), image);
}

// The local time of day jumps during a flash (daylight saving time ends or begins, somebody sets the
// clock): the flash's waits, read time-outs and wake-up deadline still last the real seconds they
// did. Nobody answers, so the flash spends all of them: its retries' pauses, the wake-up's deadline
// and every read's time-out.
TEST_F(CApiTest, AJumpOfTheLocalClockDoesNotStretchOrCutTheFlashsWaits) {
    auto failedFlashLasts = [&](double jump) {
        TearDown();
        SetUp();
        EXPECT_EQ(vantor_pylonx_verify(control, firmware().c_str()), VANTOR_OK) << errorText();
        bool jumped = false;
        int turns = 0;
        // The fourth turn comes while the wake-up waits for its answer.
        recorder.onTurn = [&] {
            if (!jumped && ++turns > 3) {
                jumped = true;
                clock.jumpWallClock(jump);
            }
        };
        const int64_t start = clock.micros();
        EXPECT_EQ(vantor_pylonx_flash(control), VANTOR_FAILED);
        recorder.onTurn = nullptr;
        EXPECT_TRUE(jumped || jump == 0);
        return static_cast<double>(clock.micros() - start) / 1e6;
    };
    const double steady = failedFlashLasts(0);
    EXPECT_GT(steady, 15.0);  // three pauses of 5 seconds between the attempts at least
    for (double jump : {-3600.0, 3600.0, -30.0}) {
        SCOPED_TRACE("the local clock jumps by " + std::to_string(jump) + " s");
        EXPECT_NEAR(failedFlashLasts(jump), steady, 1e-3);
    }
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

// Each file's signature is its own: unsigned firmware beside a signed table is unsigned in the C
// interface and in the record, and the table's signer is told, and recorded, as the table's.
// Signed by minisign.
TEST_F(CApiTest, UnsignedFirmwareBesideASignedTableIsReportedUnsignedAndTheTableAsItsOwn) {
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
    kestrel();
    std::string pub = scratch.path("line.pub"), key = scratch.path("line.key");
    ASSERT_EQ(std::system(("minisign -G -W -p " + pub + " -s " + key + " >/dev/null 2>&1").c_str()), 0);
    std::string file = firmware();
    Bytes table(300, 0x11);
    std::string tab = scratch.write("app.tab", table);
    ASSERT_EQ(std::system(("minisign -S -s " + key + " -m " + tab + " -t 'table approved' >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(vantor_pylonx_set_model(control, 1), VANTOR_OK);
    ASSERT_EQ(vantor_pylonx_add_trusted_key(control, pub.c_str()), VANTOR_OK);
    std::string records = scratch.path("records.sqlite");
    ASSERT_EQ(vantor_pylonx_set_history(control, records.c_str()), VANTOR_OK);

    ASSERT_EQ(vantor_pylonx_verify(control, file.c_str()), VANTOR_OK) << errorText();
    EXPECT_STREQ(vantor_pylonx_signature_key_id(control), "");
    EXPECT_STREQ(vantor_pylonx_trusted_comment(control), "");
    std::string keyId = MinisignKey::Load(pub).idText();
    EXPECT_EQ(std::string(vantor_pylonx_table_signature_key_id(control)), keyId);
    EXPECT_STREQ(vantor_pylonx_table_trusted_comment(control), "table approved");
    ASSERT_EQ(vantor_pylonx_flash(control), VANTOR_OK) << errorText();
    EXPECT_STREQ(vantor_pylonx_history_problem(control), "");

    auto kept = SqliteHistory(records).query({});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].result, "ok");
    EXPECT_EQ(kept[0].signatureKeyId, "");
    EXPECT_EQ(kept[0].trustedComment, "");
    EXPECT_EQ(kept[0].tableSignatureKeyId, keyId);
    EXPECT_EQ(kept[0].tableTrustedComment, "table approved");
    EXPECT_EQ(kept[0].fileSha256, sha256Hex(toBytes(SRecordWriter::file(image))));
    EXPECT_EQ(kept[0].tableSha256, sha256Hex(table));
}

}  // namespace
}  // namespace vantor::testing
