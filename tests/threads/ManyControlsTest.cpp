// Several scanners of different families flashed at the same time from threads of one process, each
// thread with its own controls, clock and host; one of them cancelled from another thread. Built
// under ThreadSanitizer too (make test), which watches every variable the flashes touch.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capi/PylonXHandle.h"
#include "control/PylonX.h"
#include "control/ScannerType.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"
#include "sim/LinearFlashModel.h"
#include "sim/ModelRegistry.h"
#include "sim/VirtualComm.h"
#include "sim/VirtualDeviceLink.h"
#include "support/SRecordWriter.h"
#include "support/ScratchDir.h"
#include "support/ScriptedHost.h"
#include "vantor/vantor.h"

namespace vantor::testing {
namespace {

// A firmware image with its base number and identity where the S-record file class looks for them.
Bytes firmwareImage(size_t size, uint16_t id, uint32_t seed) {
    Bytes image(size);
    uint32_t x = seed;
    for (auto& b : image) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    const std::string base = "12345";
    for (size_t i = 0; i < base.size(); ++i) image.at(0xFF0 + i) = static_cast<uint8_t>(base[i]);
    image.at(0xFFE) = static_cast<uint8_t>(id >> 8);
    image.at(0xFFF) = static_cast<uint8_t>(id & 0xFF);
    return image;
}

// The NEC V850ES layout: boot-loader version at 0x408, identity at 0x40E, main code and its version
// from 0x2000.
Bytes necImage() {
    Bytes image = firmwareImage(0x2400, 0x0028, 4);
    const std::string boot = "B2.00", main = "M2.00";
    for (size_t i = 0; i < 5; ++i) {
        image.at(0x408 + i) = static_cast<uint8_t>(boot[i]);
        image.at(0x2000 + i) = static_cast<uint8_t>(main[i]);
    }
    image.at(0x40E) = 0x00;
    image.at(0x40F) = 0x28;
    return image;
}

// One scanner on one thread: what it is, and what its flash left behind.
struct Scanner {
    Scanner(int32_t m, bool user, std::string identity, std::string moduleName, Bytes firmware, bool quiet = false)
        : model(m), userMode(user), id(std::move(identity)), header(std::move(moduleName)), silent(quiet),
          image(std::move(firmware)) {}

    int32_t model;
    bool userMode;
    std::string id;
    std::string header;  // the S-record header's module name, where the family takes files by it
    bool silent;         // the scanner never wakes: only a cancel ends its flash

    Bytes image;
    bool flashed = false;
    std::vector<std::string> boxes;
    Bytes written;
    int32_t modelAfter = 0;
    bool portLeftOpen = true;
    bool cancelFlagLeft = true;
};

// Everything below runs on the scanner's own thread: the clock, the host, the control and the
// simulated scanner are that thread's alone.
// The control stays until `release`, so that the other thread's cancel never meets a control that is gone.
void flashOnThisThread(Scanner& s, std::atomic<PylonX*>& published, std::atomic<bool>& waiting,
                       std::atomic<bool>& done, const std::atomic<bool>& release) {
    VirtualClock clock;
    ScriptedHost host;
    setClock(&clock);
    setHost(&host);
    ScratchDir scratch;
    auto comm = std::make_shared<sim::VirtualComm>(clock);
    sim::DeviceOptions options;
    options.id = s.id;
    options.base = "12345";
    if (s.silent) options.faults.silent("wake 1");
    auto device = sim::MakeDeviceModel(s.model, options);
    sim::VirtualDeviceLink link(*comm, *device, clock);
    auto control = std::make_unique<PylonX>([comm] { return comm; });

    control->setScannerModel(s.model);
    control->setUserMode(s.userMode);
    std::string text = SRecordWriter::file(s.image);
    if (!s.header.empty()) text = SRecordWriter::header(s.header) + text.substr(text.find('\n'));
    const bool verified = control->VerifyFile(scratch.write("firmware.mot", toBytes(text)));
    if (verified) {
        const double start = clock.now();
        // The silent scanner's flash tells the other thread when it has been waiting a while.
        host.onTurn = [&] {
            if (clock.now() - start > 12) waiting = true;
        };
        published = control.get();
        s.flashed = control->FlashScanner();
    }
    s.boxes = host.boxes;
    if (auto* flash = dynamic_cast<sim::LinearFlashModel*>(device.get())) s.written = flash->programmed();
    s.modelAfter = control->ScannerModel();
    s.portLeftOpen = comm->PortOpen();
    s.cancelFlagLeft = module().gCancelFlash;
    done = true;
    while (!release) std::this_thread::yield();
    control.reset();
    setHost(nullptr);
    setClock(nullptr);
}

TEST(ManyControls, FourFamiliesFlashAtOnceAndACancelStopsOnlyItsOwn) {
    std::vector<Scanner> scanners = {
        {Kestrel, true, "000A", "", firmwareImage(6000, 0x000A, 1)},
        {Plover, false, "0014", "", firmwareImage(5000, 0x0014, 2)},
        {Rook, true, "0017", "ROOK5300", firmwareImage(4200, 0x0017, 3)},
        {Kestrel_N, false, "0028", "", necImage(), true},
    };

    std::vector<std::atomic<PylonX*>> controls(scanners.size());
    std::vector<std::atomic<bool>> waiting(scanners.size()), done(scanners.size());
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < scanners.size(); ++i)
        threads.emplace_back(flashOnThisThread, std::ref(scanners[i]), std::ref(controls[i]), std::ref(waiting[i]),
                             std::ref(done[i]), std::cref(release));

    // A fifth thread, as a window's would, cancels the silent scanner's flash once the others ended.
    std::thread canceller([&] {
        for (size_t i = 0; i + 1 < done.size(); ++i)
            while (!done[i]) std::this_thread::yield();
        while (!waiting.back() && !done.back()) std::this_thread::yield();
        if (PylonX* silent = controls.back().load()) silent->CancelFlash();
    });
    canceller.join();
    while (!done.back()) std::this_thread::yield();
    release = true;
    for (auto& t : threads) t.join();

    for (size_t i = 0; i + 1 < scanners.size(); ++i) {
        const Scanner& s = scanners[i];
        SCOPED_TRACE(ScannerTypeName(s.model));
        EXPECT_TRUE(s.flashed) << (s.boxes.empty() ? "" : s.boxes.back());
        EXPECT_TRUE(s.boxes.empty());
        EXPECT_EQ(s.written, s.image);
        EXPECT_EQ(s.modelAfter, s.model);
        EXPECT_FALSE(s.portLeftOpen);
        EXPECT_FALSE(s.cancelFlagLeft);
    }
    const Scanner& cancelled = scanners.back();
    EXPECT_FALSE(cancelled.flashed);
    EXPECT_EQ(cancelled.boxes, std::vector<std::string>{"Flash procedure canceled."});
    EXPECT_EQ(cancelled.modelAfter, Kestrel_N);
    EXPECT_FALSE(cancelled.portLeftOpen);
    EXPECT_FALSE(cancelled.cancelFlagLeft);
}

// A C handle carries the module variables of the thread that made it: it may be handed to another
// thread, but two handles made on one thread share them, so flashing both at once is refused, saying
// what to do, instead of letting one flash change the other's model.
TEST(ManyControls, HandlesMadeOnOneThreadCannotFlashOnTwoAtOnce) {
    VirtualClock clock;
    ScriptedHost host;
    setClock(&clock);
    setHost(&host);
    auto comm = std::make_shared<sim::VirtualComm>(clock);
    sim::DeviceOptions options;
    options.id = "0014";
    options.base = "12345";
    options.faults.silent("wake 1");
    auto device = sim::MakeDeviceModel(Plover, options);
    sim::VirtualDeviceLink link(*comm, *device, clock);

    vantor_pylonx first([comm] { return comm; });
    vantor_pylonx second([comm] { return comm; });
    ASSERT_EQ(vantor_pylonx_set_model(&first, Plover), VANTOR_OK);

    // The first handle's operation stops in its turn until the main thread has tried the second.
    struct Gate {
        std::atomic<bool> inside{false};
        std::atomic<bool> release{false};
    } gate;
    vantor_pylonx_set_turn_callback(
        &first,
        [](void* user) {
            auto* g = static_cast<Gate*>(user);
            g->inside = true;
            while (!g->release) std::this_thread::yield();
        },
        &gate);
    int firstStatus = -1;
    std::thread worker([&] {
        setClock(&clock);
        firstStatus = vantor_pylonx_enter_flash_mode(&first);
        setClock(nullptr);
    });
    while (!gate.inside) std::this_thread::yield();
    EXPECT_EQ(vantor_pylonx_set_model(&second, Kestrel), VANTOR_BUSY);
    EXPECT_NE(second.error.description().find("Make each control on the thread that flashes with it."),
              std::string::npos)
        << second.error.description();
    EXPECT_EQ(vantor_pylonx_model(&second), 0);
    gate.release = true;
    worker.join();
    EXPECT_NE(firstStatus, VANTOR_BUSY);
    // Once the worker's operation ended, the handle made here works here again, and the model the
    // first handle set is the one both see, as two controls on one thread always shared it.
    EXPECT_EQ(vantor_pylonx_model(&second), Plover);
    EXPECT_EQ(vantor_pylonx_set_model(&second, Kestrel), VANTOR_OK);
    EXPECT_EQ(vantor_pylonx_model(&first), Kestrel);
    setHost(nullptr);
    setClock(nullptr);
}

}  // namespace
}  // namespace vantor::testing
