/*
 * Replays a recorded session as a device model. consume() checks each host byte against the
 * current write line. Once that line is complete, advance() plays the notes and read lines that
 * follow, scheduling each read's data through line.send() after its pause divided by speed_. Notes
 * can set the expected rate, name the control's step or count closes the host may make, and fuzz
 * lines set a share of mismatches each write line tolerates. Any mismatch, extra byte or wrong
 * rate goes through diverge(), after which bytes only collect in after_ for the report.
 */
#include "sim/SessionReplayModel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vantor::sim {

namespace {

using Line = SessionScript::Line;

std::string hexBytes(const Bytes& data) {
    if (data.empty()) return "nothing";
    std::string out;
    // The first byte gets no leading space, so two bytes read "0x" + hex(a) + " 0x" + hex(b).
    for (uint8_t b : data) out += (out.empty() ? "0x" : " 0x") + hex(b);
    return out;
}

bool startsWith(const std::string& text, const std::string& word) {
    // The word must stand alone at the start: "step" and "step 3" match "step", "stepper" does
    // not.
    return text.compare(0, word.size(), word) == 0 && (text.size() == word.size() || text[word.size()] == ' ');
}

// The rate a note sets: "open 9600,N,8,1", "settings 38400,N,8,1", "baud 115200"; 0 for other notes.
int32_t rateOf(const std::string& note) {
    for (const char* word : {"open", "settings", "baud"}) {
        std::string w(word);
        // The number starts one past the word, after the space startsWith() required; atoi stops
        // at the comma, so "open 9600,N,8,1" gives 9600, while a bare "baud" fails the size check
        // and non-numeric text gives 0, meaning no rate.
        if (startsWith(note, w) && note.size() > w.size()) return std::atoi(note.c_str() + w.size() + 1);
    }
    return 0;
}

}  // namespace

SessionReplayModel::SessionReplayModel(SessionScript script, std::string name, double speed)
    : script_(std::move(script)), name_(std::move(name)), speed_(speed > 0 ? speed : 1) {
    for (const auto& l : script_.lines())
        if (l.kind == Line::Kind::Note) hasNotes_ = true;
}

void SessionReplayModel::onOpen(DeviceLine& line) {
    open_ = true;
    // Set only on the first open, so a reopen keeps counting pauses from the last operation.
    if (lastTime_ < 0) lastTime_ = line.now();
    // Nothing is played before the host opens; this plays leading notes and answers up to the
    // first write.
    if (!diverged()) advance(line);
}

void SessionReplayModel::onClose(DeviceLine& line) {
    open_ = false;
    if (diverged() || next_ >= script_.lines().size()) return;
    // Closing part-way through a write line diverges even in a session without notes.
    if (offset_ > 0) {
        diverge("the host closed the line in the middle of what the session has it write", line);
        return;
    }
    // Each "close" note passed in advance() allows one close: after one such note, the first close
    // is spent here and a second diverges when the session has notes.
    if (closesPassed_ > 0) {
        --closesPassed_;
        return;
    }
    // A session without notes (umockdev-record's) does not say when the line was closed.
    if (hasNotes_) diverge("the host closed the line where the session has it write", line);
}

void SessionReplayModel::advance(DeviceLine& line) {
    const auto& lines = script_.lines();
    while (next_ < lines.size()) {
        const Line& l = lines[next_];
        switch (l.kind) {
            case Line::Kind::Write:
                // An empty write is passed over like a note; a write with data stops play until
                // the host supplies it.
                if (!l.data.empty()) return;
                break;
            case Line::Kind::Read: {
                // The pause counts from the later of the last operation's end and now, so a late
                // host never gets its answer early: lastTime_ 10.0, now 10.2, ms 300 and speed 2
                // give due 10.35 and a delay of 150 ms.
                double due = std::max(lastTime_, line.now()) + static_cast<double>(l.ms) / 1000.0 / speed_;
                line.send(l.data, std::max(0.0, due - line.now()) * 1000.0);
                // Consecutive read lines chain, each counting from the previous one's due time.
                lastTime_ = due;
                break;
            }
            case Line::Kind::Note:
                if (int32_t rate = rateOf(l.note)) {
                    expectedBaud_ = rate;
                    line.followRate(rate);
                }
                // "step" alone clears the step; "step X" keeps what follows the space.
                if (startsWith(l.note, "step")) step_ = l.note.size() > 5 ? l.note.substr(5) : "";
                if (startsWith(l.note, "close")) ++closesPassed_;
                break;
            case Line::Kind::Fuzz:
                // Text not starting with a number gives 0, which turns tolerance off.
                fuzzPercent_ = std::atoi(l.note.c_str());
                break;
            case Line::Kind::Stop:
                // next_ jumps past the end, so finished() holds and any further host byte
                // diverges.
                next_ = lines.size();
                return;
        }
        ++next_;
    }
}

// A byte sent just before the host moved its line to the next rate may be read at that rate.
bool SessionReplayModel::baudFits(int32_t baud) const {
    // Before any rate note, any rate fits.
    if (expectedBaud_ == 0 || baud == expectedBaud_) return true;
    const auto& lines = script_.lines();
    // Only the first rate note ahead counts: with 9600 expected and "baud 38400" next, a host
    // already at 38400 fits, one at 19200 does not.
    for (size_t i = next_; i < lines.size(); ++i)
        if (lines[i].kind == Line::Kind::Note)
            if (int32_t rate = rateOf(lines[i].note)) return rate == baud;
    return false;
}

void SessionReplayModel::consume(uint8_t byte, DeviceLine& line) {
    if (diverged()) {
        // Capped at kReportBytes.
        if (after_.size() < kReportBytes) after_.push_back(byte);
        return;
    }
    const auto& lines = script_.lines();
    if (next_ >= lines.size()) {
        after_.push_back(byte);
        diverge("the host wrote more than the session holds", line);
        return;
    }
    const Line& l = lines[next_];
    // Until the host was seen opening the line, the session has not been played up to its first
    // write: the line there may be a note, an answer or an empty write, nothing to compare with.
    if (l.kind != Line::Kind::Write || offset_ >= l.data.size()) {
        after_.push_back(byte);
        diverge(open_ ? "the host wrote where the session has it write nothing"
                      : "the host wrote before it was seen opening the line",
                line);
        return;
    }
    if (!baudFits(line.hostBaud())) {
        after_.push_back(byte);
        diverge("the host's line runs at " + std::to_string(line.hostBaud()) + " baud where the session has " +
                    std::to_string(expectedBaud_),
                line);
        return;
    }
    if (byte != l.data[offset_]) {
        // Mismatches are counted per write line against fuzzPercent_ of its length: at 10% on a
        // 25-byte line, (m+1)*100 <= 250 tolerates two and the third diverges.
        bool tolerated = fuzzPercent_ > 0 && (mismatches_ + 1) * 100 <= static_cast<size_t>(fuzzPercent_) * l.data.size();
        if (!tolerated) {
            after_.push_back(byte);
            diverge("the host's bytes differ from the session", line);
            return;
        }
        ++mismatches_;
    }
    ++checked_;
    lastByteAt_ = line.now();
    // A completed line resets offset and mismatches, restarts the pause clock at now and plays the
    // answers that follow.
    if (++offset_ < l.data.size()) return;
    ++next_;
    offset_ = 0;
    mismatches_ = 0;
    lastTime_ = line.now();
    advance(line);
}

bool SessionReplayModel::hostOverdue(double now, double graceSeconds) const {
    const auto& lines = script_.lines();
    // Before the host's first byte it may simply not have been started yet.
    if (checked_ == 0 || diverged() || next_ >= lines.size() || lines[next_].kind != Line::Kind::Write) return false;
    // Mid-line the host is due right after its last byte; at a line's start it is due its pause
    // after the later of lastTime_ and lastByteAt_: 5.0, 4.0 and 200 ms at speed 1 give 5.2,
    // overdue past 7.2 with a 2 s grace.
    double due = offset_ > 0 ? lastByteAt_ : std::max(lastTime_, lastByteAt_) + static_cast<double>(lines[next_].ms) / 1000.0 / speed_;
    return now > due + graceSeconds;
}

void SessionReplayModel::hostKeptSilent(double graceSeconds, DeviceLine& line) {
    char seconds[32];
    // %g prints 2.5 as "2.5" and 3 as "3".
    std::snprintf(seconds, sizeof seconds, "%g", graceSeconds);
    diverge(std::string("the host wrote nothing for more than ") + seconds + " s where the session has it write", line);
}

std::string SessionReplayModel::place() const {
    const auto& lines = script_.lines();
    if (next_ >= lines.size()) return "the end of " + name_;
    // The script's own line number is named, not the index; checked_ + 1 because the offending
    // byte was never counted.
    return name_ + " line " + std::to_string(lines[next_].number) + ", offset " + std::to_string(offset_) +
           " of its data (host byte " + std::to_string(checked_ + 1) + " of the session)";
}

void SessionReplayModel::diverge(const std::string& what, DeviceLine& line) {
    const auto& lines = script_.lines();
    Bytes expected;
    if (next_ < lines.size() && lines[next_].kind == Line::Kind::Write) {
        const Bytes& d = lines[next_].data;
        // From the current offset up to kReportBytes: a 40-byte line diverging at offset 30 shows
        // its last 10 bytes.
        const size_t from = std::min(d.size(), offset_);
        expected.assign(d.begin() + static_cast<long>(from),
                        d.begin() + static_cast<long>(std::min(d.size(), from + kReportBytes)));
    }
    // A non-empty report_ is what makes diverged() true from here on.
    report_ = what + " at " + place() + ": expected " + hexBytes(expected) + ", received ";
    divergedAt_ = line.now();
    stepNote_ = step_.empty() ? "" : "; the control was in the step \"" + step_ + "\"";
}

// The received bytes are those that came up to the report, so they are put in when it is asked for.
std::string SessionReplayModel::report() const {
    return diverged() ? report_ + hexBytes(after_) + stepNote_ : "";
}

}  // namespace vantor::sim
