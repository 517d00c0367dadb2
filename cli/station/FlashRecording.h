#pragma once
#include <string>
#include <vector>

#include "cli/commands/RunOptions.h"
#include "history/FlashRecord.h"
#include "history/FlashRecorder.h"
#include "history/History.h"
#include "platform/Error.h"

namespace vantor {
class ServerHistory;
}

namespace vantor::cli {

class ControlSession;
class JsonWriter;
class JsonLine;

// The record of one `vantor flash`: gathered from the control by the library's recorder, kept where
// --history, VANTOR_HISTORY or the default says, written to --report, and (with --json) sent as a
// "record" line so that a station holds its ports' records. Keeping the record never changes the
// flash's result: a record that cannot be written is said on stderr.
class FlashRecording {
public:
    FlashRecording(const RunOptions& options, ControlSession& session, std::string application);

    // Before anything is verified or sent.
    void begin();
    void refused() { recorder_.refused(); }
    // The flash ended: records it; the record.
    FlashRecord finish(bool ok);

    // The options that change what a flash sends, as a command line gives them.
    static std::string optionsText(const RunOptions& options);
    // Keeps the records where the options say, warning on stderr when it cannot; false then.
    static bool keep(const RunOptions& options, const std::vector<FlashRecord>& records);
    // Keeps the records in this history: true once every one is written, whatever fails after
    // that (said on stderr as a warning); false, with the reason on stderr, when one is not.
    static bool keepIn(History& history, const std::vector<FlashRecord>& records);
    // Writes --report, warning on stderr when it cannot; false then.
    static bool report(const RunOptions& options, const std::vector<FlashRecord>& records);
    // A usage error in the record's options ("" when none): a server address with a password in it
    // on the command line, a report file of an unknown kind.
    static std::string usageError(const RunOptions& options);
    // One record as fields of a --json line, with "kept": whether it is already where the options
    // say (a station keeps a record announced as not kept).
    static void emit(JsonWriter& json, const FlashRecord& record, bool kept);
    // A "record" line read back.
    static FlashRecord fromJson(const JsonLine& line);
    // The record a station keeps for a port whose own process left none (it could not start, or
    // it crashed): what the station knows, and why it ended.
    static FlashRecord lostPort(const RunOptions& options, const std::string& device, const std::string& error,
                                double seconds);

private:
    static bool notKept(const Error& e);
    static void keptUnseen(const ServerHistory& server, const std::string& why);

    RunOptions options_;
    ControlSession& session_;
    std::string application_;
    FlashRecorder recorder_;
};

}  // namespace vantor::cli
