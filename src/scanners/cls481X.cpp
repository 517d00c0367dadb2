#include "scanners/cls481X.h"

#include "comm/modComm.h"
#include "platform/Error.h"
#include "platform/Host.h"

namespace vantor {

bool cls481X::GetXOn() {
    lastWaitTimedOut_ = false;
    try {
        uint8_t reply = ReadByte(comm(), 3000);
        if (reply == 0x11) return true;
        raiseEraseReply(reply);
    } catch (const Error& e) {
        // A read that timed out carries no text of its own; the box then says what did not happen.
        lastWaitTimedOut_ = e.number == kReadTimeout;
        const std::string& why = e.number == kReadTimeout && e.description.empty() ? eraseTimeoutText() : e.description;
        host().messageBox("GetXOnerr = " + why);
        return false;
    }
}

// The box alone used to let the flash go on and program flash that was never erased. A scanner
// that refused or did not take up the command has erased nothing, so the erase step fails there.
// Silence after the word is different: the erase itself may outlast the wait, as it always could.
void cls481X::EraseMemory() {
    try {
        WriteByte(comm(), 'E');
        if (!GetXOn()) raiseNotErased();
        WriteWord(comm(), 0xFFFF);
        if (!GetXOn() && !lastWaitTimedOut_) raiseNotErased();
    } catch (const Error& e) {
        if (e.number == kReadTimeout) raise(5001, sourceOf("EraseMemory"), eraseTimeoutText());
        throw;
    }
}

void cls481X::raiseNotErased() const {
    raise(5001, sourceOf("EraseMemory"),
          "The scanner did not erase the old firmware, so the new firmware was not sent.  Check the scanner and "
          "try the flash again.");
}

bool cls481X::UploadSoftware(const std::string&, std::string&) { return false; }

void cls481X::DownloadTable() {}

}  // namespace vantor
