#include "scanners/cls481X.h"

#include "comm/modComm.h"
#include "platform/Error.h"
#include "platform/Host.h"

namespace vantor {

bool cls481X::GetXOn() {
    try {
        uint8_t reply = ReadByte(comm(), 3000);
        if (reply == 0x11) return true;
        raiseEraseReply(reply);
    } catch (const Error& e) {
        // A read that timed out carries no text of its own; the box then says what did not happen.
        const std::string& why = e.number == kReadTimeout && e.description.empty() ? eraseTimeoutText() : e.description;
        host().messageBox("GetXOnerr = " + why);
        return false;
    }
}

void cls481X::EraseMemory() {
    try {
        WriteByte(comm(), 'E');
        if (!GetXOn()) return;
        WriteWord(comm(), 0xFFFF);
        GetXOn();
    } catch (const Error& e) {
        if (e.number == kReadTimeout) raise(5001, sourceOf("EraseMemory"), eraseTimeoutText());
        throw;
    }
}

bool cls481X::UploadSoftware(const std::string&, std::string&) { return false; }

void cls481X::DownloadTable() {}

}  // namespace vantor
