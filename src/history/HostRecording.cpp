/*
 * Wraps a FlashRecorder for hosts. begin builds the request from the host's arguments. finish
 * completes the record, opens the history chosen at construction, and appends the record to it.
 * Any failure to keep the record is caught and returned as text, also held in notKept, and never
 * thrown.
 */
#include "history/HostRecording.h"

#include "history/History.h"
#include "history/HistoryLocation.h"
#include "history/ServerHistory.h"
#include "platform/Error.h"

namespace vantor {

HostRecording::HostRecording(PylonX& control, std::string application, std::string where)
    : where_(HistoryLocation::choose(where)), application_(std::move(application)), recorder_(control) {}

HostRecording::~HostRecording() = default;

void HostRecording::begin(const std::string& port, const std::string& file, const std::string& bootFile,
                          const std::string& options) {
    FlashRecorder::Request request;
    request.application = application_;
    request.port = port;
    request.filePath = file;
    // This name asks for a boot loader replacement rather than naming a file, so the record names
    // no boot path.
    request.bootPath = bootFile == "ForceBootLoaderReplace" ? "" : bootFile;
    request.options = options;
    recorder_.begin(request);
}

std::string HostRecording::finish(bool ok, const std::string& lastMessage) {
    recorder_.noteMessage(lastMessage);
    last_ = recorder_.finish(ok);
    // Cleared first, so notKept speaks only of this record.
    notKept_.reset();
    try {
        auto history = HistoryLocation::open(where_);
        history->append(last_);
        // The record waits locally for its server; that is reported as text, while notKept stays
        // empty.
        if (auto server = dynamic_cast<ServerHistory*>(history.get()); server && !server->deliveryProblem().empty())
            return server->deliveryProblem() + "; the record waits in " + server->localPath();
        return "";
    } catch (const Error& e) {
        notKept_ = Error(e.number, e.source, "The flash record was not kept: " + e.description);
    } catch (const std::exception& e) {
        notKept_ = Error(kHistoryError, "History", std::string("The flash record was not kept: ") + e.what());
    }
    return notKept_->description;
}

}  // namespace vantor
