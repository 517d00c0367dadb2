#pragma once
#include <memory>
#include <optional>
#include <string>

#include "history/FlashRecord.h"
#include "history/FlashRecorder.h"
#include "platform/Error.h"

namespace vantor {

class History;
class PylonX;

// The record as a window or an embedding host keeps it: one call before a flash, one after, and the
// record lands where the host chose ("" for the default: VANTOR_HISTORY, else the user's state
// folder). Keeping it never raises: a record that cannot be kept never turns a flash into a
// failure; finish() returns what went wrong for the host to show.
class HostRecording {
public:
    HostRecording(PylonX& control, std::string application, std::string where);
    ~HostRecording();

    const std::string& where() const { return where_; }
    void begin(const std::string& port, const std::string& file, const std::string& bootFile, const std::string& options);
    void refused() { recorder_.refused(); }
    void signature(const std::string& keyId, const std::string& trustedComment) { recorder_.signature(keyId, trustedComment); }
    // Ends the record and keeps it; "" when it was kept (or waits for its server), else why not.
    std::string finish(bool ok, const std::string& lastMessage = "");
    // The latest record finished.
    const FlashRecord& last() const { return last_; }
    // Why the latest record was not kept anywhere (its number and source as the record raised them);
    // empty when it was kept, also when it waits for its server.
    const std::optional<Error>& notKept() const { return notKept_; }

private:
    std::string where_;
    std::string application_;
    FlashRecorder recorder_;
    FlashRecord last_;
    std::optional<Error> notKept_;
};

}  // namespace vantor
