#pragma once
#include <string>

#include "comm/SessionScript.h"
#include "sim/DeviceModel.h"

namespace vantor::sim {

// Plays a recorded session as the scanner: checks every byte the host writes against the session's
// "w" lines, in order, and answers with its "r" lines after their recorded pauses divided by the
// speed. The first byte that differs stops the replay with a report that names the session's line,
// the offset in it, the bytes expected and received and the control's step there (from the
// session's step notes). The line's rate is checked against the session's settings notes as each
// byte arrives; breaks cannot be seen on a pseudo-terminal and are passed over.
class SessionReplayModel : public DeviceModel {
public:
    SessionReplayModel(SessionScript script, std::string name, double speed = 1);

    void onOpen(DeviceLine& line) override;
    void onClose(DeviceLine& line) override;

    // Every line of the session was played and every byte it expects was received.
    bool finished() const { return next_ >= script_.lines().size() && !diverged(); }
    bool diverged() const { return !report_.empty(); }
    // The first divergence, with the bytes the host sent after it (up to kReportBytes).
    std::string report() const;
    // Clock time of the divergence, so a host can wait a moment for the bytes after it.
    double divergedAt() const { return divergedAt_; }
    long hostBytesChecked() const { return checked_; }
    int exitCommands() const override { return finished() ? 1 : 0; }
    bool hostOpen() const { return open_; }

    // Where the line cannot show the host closing it (a COM port), a host that gave up is known only
    // by its silence: whether it has written nothing for more than graceSeconds past the moment the
    // session has it write (its recorded pause after the last byte either way), and the divergence
    // that says so.
    bool hostOverdue(double now, double graceSeconds) const;
    void hostKeptSilent(double graceSeconds, DeviceLine& line);

    static constexpr size_t kReportBytes = 16;

protected:
    void consume(uint8_t byte, DeviceLine& line) override;

private:
    // Plays notes and answers up to the next line that expects the host to write.
    void advance(DeviceLine& line);
    void diverge(const std::string& what, DeviceLine& line);
    bool baudFits(int32_t baud) const;
    std::string place() const;

    SessionScript script_;
    std::string name_;
    double speed_;
    size_t next_ = 0;    // the line being expected, or the next one to play
    size_t offset_ = 0;  // bytes of a "w" line already received
    int fuzzPercent_ = 0;
    size_t mismatches_ = 0;
    double lastTime_ = -1;  // when the last operation ended (clock seconds)
    double lastByteAt_ = -1;  // when the host's last byte came
    int32_t expectedBaud_ = 0;
    std::string step_;
    bool open_ = false;
    bool hasNotes_ = false;
    int closesPassed_ = 0;
    long checked_ = 0;
    std::string report_;
    std::string stepNote_;
    Bytes after_;
    double divergedAt_ = 0;
};

}  // namespace vantor::sim
