// A recorded session (tests/sessions/*.script) as the replayer reads it, then played as the scanner
// to a host that writes the session's own bytes. The first input byte chooses what that host does:
// bit 0 opens the line before it writes, bit 1 closes and reopens it halfway, bit 2 changes one of
// its bytes (bits 3-4 choose which), bits 5-7 the replay's speed.
#include <sstream>

#include "FuzzTarget.h"
#include "comm/SessionScript.h"
#include "sim/SessionReplayModel.h"

namespace {

// The host's end of the line: its rate follows what the session sets, its clock moves a little with
// every byte, and what the scanner sends is only counted.
struct HostEnd : vantor::sim::DeviceLine {
    int32_t baud = 9600;
    double time = 1000;
    size_t sentBytes = 0;
    void send(const vantor::Bytes& data, double delayMs) override {
        vantor::fuzz::require(delayMs >= 0, "an answer scheduled before now");
        sentBytes += data.size();
    }
    int32_t hostBaud() const override { return baud; }
    double now() const override { return time; }
    void followRate(int32_t rate) override { baud = rate; }
};

// More than any recorded session writes; the rest of a longer input is not replayed.
constexpr size_t kMostHostBytes = 1 << 16;

}  // namespace

VANTOR_FUZZ_TARGET(SessionScript) {
    using namespace vantor;
    using namespace vantor::fuzz;
    using Kind = SessionScript::Line::Kind;
    if (size < 1) return;
    const uint8_t mode = data[0];
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    SessionScript script = SessionScript::parse(in, "fuzz.script");

    Bytes host;
    for (const auto& l : script.lines()) {
        require(l.kind == Kind::Write || l.kind == Kind::Read || l.data.empty(), "a note carries data");
        if (l.kind == Kind::Write) host.insert(host.end(), l.data.begin(), l.data.end());
        if (host.size() > kMostHostBytes) host.resize(kMostHostBytes);
    }
    const bool opens = mode & 1, reopens = mode & 2, changes = (mode & 4) && !host.empty();
    if (changes) {
        const size_t at = ((mode >> 3) & 3) * (host.size() - 1) / 3;
        host[at] = static_cast<uint8_t>(host[at] ^ 0x5A);
    }

    sim::SessionReplayModel model(std::move(script), "fuzz.script", 1 + (mode >> 5));
    HostEnd line;
    if (opens) model.onOpen(line);
    for (size_t i = 0; i < host.size(); ++i) {
        if (reopens && i == host.size() / 2) {
            model.onClose(line);
            model.onOpen(line);
        }
        model.receive(Bytes{host[i]}, line);
        line.time += 0.001;
    }

    require(model.diverged() == !model.report().empty(), "a divergence without its report, or the reverse");
    require(!(model.finished() && model.diverged()), "finished and diverged at once");
    require(model.hostBytesChecked() <= static_cast<long>(host.size()), "more bytes checked than written");
    // A host that opened the line first and wrote exactly the session's bytes is never told it
    // diverged (the session's rates are followed; a session cut short ends its writes early too).
    if (opens && !reopens && !changes && host.size() < kMostHostBytes)
        require(!model.diverged(), "the session's own bytes diverged: " + model.report());
}
