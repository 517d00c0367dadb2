// CPU time spent while the library waits for a scanner that says nothing.
//
// A silent scanner sits behind a pseudo-terminal; the host's thread waits in ReadByte (a time-out
// that runs out), in the control's WaitSeconds, and in the NEC V850ES wake-up loop until the host
// cancels it. Reported: CPU seconds of the host's thread per second waited, the turns the host got
// per second, and (for the wake-up loop) the attempts per second it wrote.
#include <chrono>
#include <memory>

#include "BenchSupport.h"
#include "comm/PosixSerialPort.h"
#include "comm/modComm.h"
#include "control/ProtocolFactory.h"
#include "control/PylonX.h"
#include "control/ScannerType.h"
#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "scanners/clsScanner.h"
#include "sim/DeviceModel.h"
#include "sim/PtyDevice.h"

namespace vantor::bench {
namespace {

// A scanner that is switched off: it hears everything and answers nothing.
class SilentScanner : public sim::DeviceModel {
protected:
    void consume(uint8_t, sim::DeviceLine&) override {}
};

// A host that, after a given time, asks the running operation to stop, as a user pressing Cancel.
class CancellingHost : public CountingHost {
public:
    double cancelAt = 0;
    void doEvents() override {
        CountingHost::doEvents();
        if (cancelAt > 0 && wallNow() >= cancelAt) module().gCancelFlash = true;
    }
};

// The control's own pause, reached the way a derived host control would.
class WaitingControl : public PylonX {
public:
    using PylonX::PylonX;
    using PylonX::WaitSeconds;
};

struct Wait {
    double wall = 0;
    double cpu = 0;
    long turns = 0;
    long bytesOut = 0;
};

Wait measure(CountingHost& host, const std::function<void()>& wait) {
    HostScope useHost(&host);
    Wait w;
    double w0 = wallNow(), c0 = threadCpuNow();
    wait();
    w.cpu = threadCpuNow() - c0;
    w.wall = wallNow() - w0;
    w.turns = host.turns;
    return w;
}

Wait readByteTimingOut(sim::PtyDevice& device, int32_t timeoutMs) {
    PosixSerialPort port;
    port.setDevicePath(device.slavePath());
    port.setPortOpen(true);
    port.setInputLen(1);
    CountingHost host;
    return measure(host, [&] {
        try {
            ReadByte(port, timeoutMs);
        } catch (const Error& e) {
            if (e.number != kReadTimeout) throw;
        }
    });
}

Wait waitSeconds(float seconds) {
    CountingHost host;
    HostScope useHost(&host);
    WaitingControl control;
    host.turns = 0;
    return measure(host, [&] { control.WaitSeconds(seconds); });
}

Wait necWakeUp(sim::PtyDevice& device, double seconds) {
    module().reset();
    module().gScannerModel = Kestrel_N;
    module().gNecModel = module().gNecFamily = true;
    auto port = std::make_shared<PosixSerialPort>();
    port->setDevicePath(device.slavePath());
    auto counted = std::make_shared<CountingComm>(port);
    auto scanner = MakeProtocolForModel(Kestrel_N);
    scanner->setCommObject(counted);
    CancellingHost host;
    host.cancelAt = wallNow() + seconds;
    Wait w = measure(host, [&] {
        std::string none;
        scanner->EnterProgramMode(false, none, false);
    });
    w.bytesOut = counted->bytesOut;
    if (counted->PortOpen()) counted->setPortOpen(false);
    module().reset();
    return w;
}

}  // namespace
}  // namespace vantor::bench

int main() {
    using namespace vantor;
    using namespace vantor::bench;
    SilentScanner silent;
    sim::PtyDevice device(silent);
    device.start();

    heading("CPU while waiting for a silent scanner (host thread CPU s per s waited; target < 0.01)");
    Table t({"wait", "waited s", "CPU s", "CPU s per s", "host turns per s", "note"});
    auto row = [&](const std::string& name, const Wait& w, const std::string& note) {
        t.add({name, format("%.3f", w.wall), format("%.5f", w.cpu), format("%.5f", w.cpu / w.wall),
               format("%.1f", static_cast<double>(w.turns) / w.wall), note});
    };
    // One short round of each first, so that what runs only once in a process (symbols bound on
    // first call, the time zone read for the first date) is not counted as waiting.
    readByteTimingOut(device, 500);
    waitSeconds(0.5f);
    necWakeUp(device, 0.5);
    row("ReadByte, 10000 ms time-out", readByteTimingOut(device, 10000), "ends at a whole-second tick");
    row("WaitSeconds(10)", waitSeconds(10), "25 ms pauses");
    Wait nec = necWakeUp(device, 10.0);
    row("NEC V850ES wake-up loop", nec, format("%.1f wake-up words per s", static_cast<double>(nec.bytesOut) / 6.0 / nec.wall));
    t.print();
    device.stop();
    return 0;
}
