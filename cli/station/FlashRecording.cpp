/*
 * Builds, keeps, reports and announces the record of one port's flash. An instance wraps the
 * library's recorder for one run: begin fills its request from the options before the flash, and
 * finish closes the record, keeps it, sends it as a --json line and writes --report. The static
 * members also serve a station: keep and report take lists of records, and fromJson reads a
 * "record" line back through the same RecordFields table that emit writes with. lostPort builds a
 * failed record for a port whose process left none. A failure to keep or report is said on stderr
 * and returned as false, never thrown.
 */
#include "cli/station/FlashRecording.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/commands/ControlSession.h"
#include "cli/output/JsonLine.h"
#include "cli/output/JsonWriter.h"
#include "control/ScannerType.h"
#include "history/HistoryLocation.h"
#include "history/RecordId.h"
#include "history/RecordReport.h"
#include "history/ServerAddress.h"
#include "history/ServerHistory.h"
#include "history/UtcTime.h"
#include "platform/Error.h"
#include "platform/HostIdentity.h"
#include "vantor/vantor.h"

namespace vantor::cli {

FlashRecording::FlashRecording(const RunOptions& options, ControlSession& session, std::string application)
    : options_(options), session_(session), application_(std::move(application)), recorder_(session.control()) {}

// Flags come out in a fixed order, separated by one space; tellp() > 0 tells whether anything was
// written yet. For example, userMode with bytesPerWrite 4 gives "--user-mode --bytes-per-write=4".
// With no flags set it gives "".
std::string FlashRecording::optionsText(const RunOptions& o) {
    std::ostringstream s;
    auto flag = [&](bool on, const char* text) {
        if (on) s << (s.tellp() > 0 ? " " : "") << text;
    };
    flag(o.userMode, "--user-mode");
    flag(o.eraseAll, "--erase-all");
    flag(o.internal, "--internal");
    flag(o.coprocessor, "--coprocessor");
    flag(o.forceBootReplace, "--force-boot-replace");
    // Options at their defaults are left out: bytesPerWrite when it is 1, bootBaud when it is
    // unset, and expectId when it is empty.
    if (o.bytesPerWrite != 1) s << (s.tellp() > 0 ? " " : "") << "--bytes-per-write=" << o.bytesPerWrite;
    if (o.bootBaud) s << (s.tellp() > 0 ? " " : "") << "--boot-baud=" << *o.bootBaud;
    if (!o.expectId.empty()) s << (s.tellp() > 0 ? " " : "") << "--expect-id=" << o.expectId;
    flag(o.yes, "--yes");
    flag(o.no, "--no");
    return s.str();
}

void FlashRecording::begin() {
    FlashRecorder::Request request;
    request.application = application_;
    request.port = options_.port;
    request.filePath = options_.file;
    request.bootPath = options_.bootFile;
    request.options = optionsText(options_);
    recorder_.begin(request);
}

FlashRecord FlashRecording::finish(bool ok) {
    // The session's lastBox is handed to the recorder before finish, so that the closed record
    // carries it.
    recorder_.noteMessage(session_.lastBox());
    FlashRecord record = recorder_.finish(ok);
    // Kept before it is announced, and announced with whether it was: a process that dies in
    // between leaves its record kept, and a station keeps any record announced but not kept.
    bool kept = keep(options_, {record});
    // The line is sent only with --json, and it says whether the keep succeeded. The report is
    // written whether or not the record was kept.
    if (session_.json()) emit(*session_.json(), record, kept);
    report(options_, {record});
    return record;
}

bool FlashRecording::keep(const RunOptions& options, const std::vector<FlashRecord>& records) {
    // With --no-history, or with no records, nothing can fail, so the answer is true. A station
    // therefore never keeps such a record again.
    if (options.noHistory || records.empty()) return true;
    std::unique_ptr<History> history;
    try {
        // A failure to open the history is said in the same way as a failed append.
        history = HistoryLocation::open(HistoryLocation::choose(options.history));
    } catch (const Error& e) {
        return notKept(e);
    }
    return keepIn(*history, records);
}

bool FlashRecording::notKept(const Error& e) {
    std::cerr << "vantor: the flash record was not kept: " << e.description
              << "\nvantor: choose another place with --history PATH, or --no-history\n";
    return false;
}

void FlashRecording::keptUnseen(const ServerHistory& server, const std::string& why) {
    std::cerr << "vantor: the flash record was kept in " << server.localPath()
              << ", but whether its server has it cannot be told: " << why
              << "\nvantor: `vantor history --sync` delivers what still waits\n";
}

bool FlashRecording::keepIn(History& history, const std::vector<FlashRecord>& records) {
    try {
        // If an append fails partway through the list, the records before it are already written,
        // but the result is still false.
        for (const auto& r : records) history.append(r);
    } catch (const Error& e) {
        return notKept(e);
    }
    // Committed: whatever fails from here on only keeps the warnings below from being said, and
    // must not make a station keep the record a second time, nor tell the person it is lost.
    auto* server = dynamic_cast<ServerHistory*>(&history);
    // Only a server-backed history has a delivery to check. Any other history is finished once the
    // append has succeeded.
    if (!server) return true;
    try {
        // A non-empty deliveryProblem is said once for the whole batch, with the count of records
        // still waiting.
        if (!server->deliveryProblem().empty()) {
            std::cerr << "vantor: " << server->deliveryProblem() << "\nvantor: the record waits in "
                      << server->localPath() << " (" << server->pending()
                      << " waiting); the next run or `vantor history --sync` delivers it\n";
        }
        // Each undelivered entry whose recordId matches one of these records is said with its own
        // reason. Entries for other records are passed over.
        for (const auto& u : server->undelivered())
            for (const auto& r : records)
                if (u.record.recordId == r.recordId)
                    std::cerr << "vantor: " << u.reason << "\nvantor: the record is kept in " << server->localPath()
                              << "; `vantor history --sync` lists it and tries again\n";
    } catch (const Error& e) {
        // An Error or any other std::exception here only changes the warning. The result stays
        // true.
        keptUnseen(*server, e.description);
    } catch (const std::exception& e) {
        keptUnseen(*server, e.what());
    }
    return true;
}

bool FlashRecording::report(const RunOptions& options, const std::vector<FlashRecord>& records) {
    // Without --report there is nothing to write, and that counts as success.
    if (options.report.empty()) return true;
    try {
        RecordReport::write(options.report, records);
        // The kRepairedNote is added on stderr only after a successful write, and only when
        // hasRepairedText finds repaired text in the records.
        if (RecordReport::hasRepairedText(records))
            std::cerr << "vantor: " << options.report << ": " << RecordReport::kRepairedNote << "\n";
        return true;
    } catch (const Error& e) {
        std::cerr << "vantor: " << e.description << "\n";
        return false;
    }
}

std::string FlashRecording::usageError(const RunOptions& options) {
    // The password check comes first, so when both problems are present only the address is named,
    // and it is shown with the password removed.
    if (!options.history.empty() && ServerAddress::hasPassword(options.history))
        return "--history " + ServerAddress::withoutPassword(options.history) +
               ": leave the password out of the address, where every user of this computer can read it in the "
               "process list; put it in ~/.pgpass (libpq's password file) or PGPASSWORD";
    RecordReport::Format format;
    // Only whether formatFor recognises the file name matters here; the format it fills in is not
    // used.
    if (!options.report.empty() && !RecordReport::formatFor(options.report, format))
        return "--report " + options.report + ": give a file ending in .csv, .json or .xml (JUnit)";
    return "";
}

void FlashRecording::emit(JsonWriter& json, const FlashRecord& record, bool kept) {
    std::vector<std::pair<std::string, JsonWriter::Value>> fields;
    // Fields follow the order of RecordFields, and "kept" is added last. Only string, integer and
    // double values become fields; any other alternative of FieldValue is left out.
    for (const auto& f : RecordFields()) {
        FieldValue v = GetField(record, f);
        if (auto s = std::get_if<std::string>(&v)) fields.emplace_back(f.column, *s);
        else if (auto i = std::get_if<long long>(&v)) fields.emplace_back(f.column, *i);
        else if (auto d = std::get_if<double>(&v)) fields.emplace_back(f.column, *d);
    }
    fields.emplace_back("kept", kept);
    json.emit("record", fields);
}

// A column that the line does not have, or that holds a value of another type, leaves that field
// at its FlashRecord default.
FlashRecord FlashRecording::fromJson(const JsonLine& line) {
    FlashRecord r;
    for (const auto& f : RecordFields()) {
        const JsonLine::Value* v = line.find(f.column);
        if (!v) continue;
        if (auto s = std::get_if<std::string>(v)) SetField(r, f, *s);
        else if (auto i = std::get_if<long long>(v)) SetField(r, f, *i);
        else if (auto d = std::get_if<double>(v)) SetField(r, f, *d);
    }
    return r;
}

FlashRecord FlashRecording::lostPort(const RunOptions& options, const std::string& device, const std::string& error,
                                     double seconds) {
    FlashRecord r;
    r.recordId = NewRecordId();
    r.endedUtc = UtcNow();
    // The start time is worked back from the duration: with seconds 12.5 it is the current time
    // minus 12.5 s. This is a separate reading of the clock from endedUtc.
    r.startedUtc = UtcText(std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                                  std::chrono::duration<double>(seconds)));
    r.hostName = ComputerName();
    r.userName = UserName();
    r.application = "station";
    r.port = device;
    // A model that ParseScannerType recognises gets its canonical name and its number. Any other
    // text is kept as given, and modelNumber keeps its default.
    if (auto model = ParseScannerType(options.model)) {
        r.model = ScannerTypeName(*model);
        r.modelNumber = *model;
    } else {
        r.model = options.model;
    }
    r.filePath = options.file;
    // Sizes and SHA-256 hashes come from the files as they are on disk now.
    FlashRecorder::describeFile(r.filePath, r.fileSize, r.fileSha256);
    r.bootPath = options.bootFile;
    FlashRecorder::describeFile(r.bootPath, r.bootSize, r.bootSha256);
    r.options = optionsText(options);
    r.result = "failed";
    // An empty error, from a port whose end came with no text, gets a fixed description instead.
    r.errorDescription = error.empty() ? "The port's flash ended without a record of its own." : error;
    r.durationSeconds = seconds;
    r.vantorVersion = vantor_version();
    return r;
}

}  // namespace vantor::cli
