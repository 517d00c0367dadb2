// The flash control's C functions: each checks its handle, runs the control's operation through the
// handle (its host installed, its last error kept) and lets no exception out.
#include <limits>
#include <string>

#include "capi/PylonXHandle.h"
#include "history/HistoryLocation.h"
#include "history/HostRecording.h"
#include "history/RecordReport.h"
#include "history/ServerAddress.h"
#include "platform/JsonText.h"
#include "vantor/vantor.h"

using vantor::PylonX;

namespace {

// Turns a NULL C string into an empty one, so a NULL path reaches the setter as an empty text.
std::string textOf(const char* s) { return s ? s : ""; }

// The options of a flash as the record names them, in the command's words.
std::string recordedOptions(const vantor_pylonx& c) {
    // Joins the switches that are on with single spaces: user mode on with 4 bytes per write gives
    // "--user-mode --bytes-per-write=4", and no switch on gives an empty text.
    std::string o;
    auto add = [&](bool on, const std::string& text) {
        if (on) o += (o.empty() ? "" : " ") + text;
    };
    add(c.control->UserMode(), "--user-mode");
    add(c.control->EraseAll(), "--erase-all");
    add(c.control->InternalMode(), "--internal");
    add(c.coprocessor, "--coprocessor");
    // A bytes-per-write value of 0 or 1 adds no option.
    add(c.bytesPerWrite > 1, "--bytes-per-write=" + std::to_string(c.bytesPerWrite));
    return o;
}

// A Boolean property of the control.
template <typename Set>
int setFlag(vantor_pylonx* c, const char* source, int on, Set&& set) {
    // A NULL handle is refused before run, because there is no handle to hold an error.
    if (!c) return VANTOR_INVALID;
    return c->run(source, [&] {
        set(on != 0);
        // The flag setter cannot fail through its return value; only an exception from the setter
        // makes the call a failure.
        return true;
    });
}

// A text that a step returns; NULL when the step failed. The control's single steps answer an empty
// text after reporting a failure.
template <typename Get>
const char* textResult(vantor_pylonx* c, const char* source, Get&& get, bool emptyIsFailure = false) {
    if (!c) return nullptr;
    int status = c->run(source, [&] {
        // The text is kept in the handle, so the pointer handed out stays valid until the next
        // call with the handle.
        c->text = get();
        // With emptyIsFailure, an empty answer counts as a failure, and the error is filled from
        // what the control kept or last showed.
        return !(emptyIsFailure && c->text.empty());
    });
    // A failed or busy call gives NULL rather than an old text.
    return status == VANTOR_OK ? c->text.c_str() : nullptr;
}

// A single step that reports its own failure and answers with a Boolean.
template <typename Step>
int step(vantor_pylonx* c, const char* source, Step&& s) {
    if (!c) return VANTOR_INVALID;
    // The step's own Boolean decides success; for false, run adds the error.
    return c->run(source, [&] { return s(*c->control); });
}

}  // namespace

extern "C" {

vantor_pylonx* vantor_pylonx_create(void) {
    // A failed allocation or a throwing constructor comes back as NULL, so no exception crosses
    // into C.
    try {
        return new vantor_pylonx();
    } catch (...) {
        return nullptr;
    }
}

void vantor_pylonx_destroy(vantor_pylonx* control) {
    // A busy handle is not destroyed and the call does nothing, so a destroy from inside one of
    // its own callbacks or from another thread leaves it in place.
    if (!control || control->busy()) return;
    try {
        delete control;
    } catch (...) {
    }
}

void vantor_pylonx_set_event_callback(vantor_pylonx* c, vantor_event_fn fn, void* user) {
    // Callback setters do not go through run, so they take effect even while an operation is busy.
    if (c) c->setEvents(fn, user);
}
void vantor_pylonx_set_message_callback(vantor_pylonx* c, vantor_message_fn fn, void* user) {
    if (c) c->host.setMessage(fn, user);
}
void vantor_pylonx_set_question_callback(vantor_pylonx* c, vantor_question_fn fn, void* user) {
    if (c) c->host.setQuestion(fn, user);
}
void vantor_pylonx_set_turn_callback(vantor_pylonx* c, vantor_turn_fn fn, void* user) {
    if (c) c->host.setTurn(fn, user);
}

int vantor_pylonx_set_model(vantor_pylonx* c, int32_t model) {
    if (!c) return VANTOR_INVALID;
    return c->run("PylonX.ScannerModel", [&] {
        c->control->setScannerModel(model);
        return true;
    });
}
int32_t vantor_pylonx_model(const vantor_pylonx* c) {
    // Read through peek, so a read made while another thread holds the module variables answers 0.
    return c ? c->peek([c] { return c->control->ScannerModel(); }, int32_t{0}) : 0;
}

int vantor_pylonx_set_port(vantor_pylonx* c, const char* port) {
    if (!c) return VANTOR_INVALID;
    // A NULL or empty port is refused without running anything.
    if (!port || !*port) return c->invalid("PylonX.ComPort", "A port is a device path or a port number.");
    return c->run("PylonX.ComPort", [&] {
        c->setPort(port);
        return true;
    });
}
// Read without run, so it answers even while an operation is busy.
const char* vantor_pylonx_port(vantor_pylonx* c) { return c ? c->port.c_str() : nullptr; }

int vantor_pylonx_set_user_mode(vantor_pylonx* c, int on) {
    return setFlag(c, "PylonX.UserMode", on, [&](bool v) { c->control->setUserMode(v); });
}
int vantor_pylonx_user_mode(const vantor_pylonx* c) { return c && c->control->UserMode(); }
int vantor_pylonx_set_erase_all(vantor_pylonx* c, int on) {
    return setFlag(c, "PylonX.EraseAll", on, [&](bool v) { c->control->setEraseAll(v); });
}
int vantor_pylonx_erase_all(const vantor_pylonx* c) { return c && c->control->EraseAll(); }
int vantor_pylonx_set_internal(vantor_pylonx* c, int on) {
    return setFlag(c, "PylonX.InternalMode", on, [&](bool v) { c->control->setInternalMode(v); });
}
int vantor_pylonx_internal(const vantor_pylonx* c) { return c && c->control->InternalMode(); }
int vantor_pylonx_set_coprocessor(vantor_pylonx* c, int on) {
    // The coprocessor and save-copy flags live on the handle rather than the control; verify,
    // flash and entering flash mode pass them on.
    return setFlag(c, "PylonX.Coprocessor", on, [&](bool v) { c->coprocessor = v; });
}
int vantor_pylonx_coprocessor(const vantor_pylonx* c) { return c && c->coprocessor; }
int vantor_pylonx_set_save_copy(vantor_pylonx* c, int on) {
    return setFlag(c, "PylonX.SaveCopy", on, [&](bool v) { c->saveCopy = v; });
}

int vantor_pylonx_set_boot_file(vantor_pylonx* c, const char* path) {
    if (!c) return VANTOR_INVALID;
    return c->run("PylonX.BootFile", [&] {
        c->bootFile = textOf(path);
        return true;
    });
}
const char* vantor_pylonx_boot_file(const vantor_pylonx* c) { return c ? c->bootFile.c_str() : nullptr; }

int vantor_pylonx_set_bytes_per_write(vantor_pylonx* c, int32_t bytes) {
    if (!c) return VANTOR_INVALID;
    // The range is that of int16_t, the type the handle keeps the value in.
    if (bytes < 0 || bytes > std::numeric_limits<int16_t>::max())
        return c->invalid("PylonX.BytesPerWrite", "Bytes per write is 0 (the family's own) to 32767.");
    return c->run("PylonX.BytesPerWrite", [&] {
        c->bytesPerWrite = static_cast<int16_t>(bytes);
        return true;
    });
}
int32_t vantor_pylonx_bytes_per_write(const vantor_pylonx* c) { return c ? c->bytesPerWrite : 0; }

int vantor_pylonx_set_boot_baud(vantor_pylonx* c, int32_t baud) {
    if (!c) return VANTOR_INVALID;
    // A zero or negative rate is refused before anything runs.
    if (baud <= 0) return c->invalid("PylonX.BootFlashBaudRate", "A baud rate is a positive number.");
    return c->run("PylonX.BootFlashBaudRate", [&] {
        c->control->setBootFlashBaudRate(baud);
        return true;
    });
}
int32_t vantor_pylonx_boot_baud(const vantor_pylonx* c) {
    return c ? c->peek([c] { return c->control->BootFlashBaudRate(); }, int32_t{0}) : 0;
}

int vantor_pylonx_set_resources(vantor_pylonx* c, const char* folder) {
    if (!c) return VANTOR_INVALID;
    return c->run("PylonX.Resources", [&] {
        c->control->bootImages().setFolder(textOf(folder));
        return true;
    });
}
const char* vantor_pylonx_resources(vantor_pylonx* c) {
    // Read through run, so a busy handle answers NULL here.
    return textResult(c, "PylonX.Resources", [&] { return c->control->bootImages().folder(); });
}

int vantor_pylonx_add_trusted_key(vantor_pylonx* c, const char* path) {
    if (!c) return VANTOR_INVALID;
    return c->run("PylonX.TrustedKey", [&] {
        std::string p = textOf(path);
        // An empty or NULL path clears every trusted key instead of adding one.
        if (p.empty())
            c->control->trust().clearTrustedKeys();
        else
            c->control->trust().addTrustedKey(p);
        return true;
    });
}
int vantor_pylonx_set_trusted_keys_folder(vantor_pylonx* c, const char* folder) {
    if (!c) return VANTOR_INVALID;
    return c->run("PylonX.TrustedKeysFolder", [&] {
        c->control->trust().setFolder(textOf(folder));
        return true;
    });
}
const char* vantor_pylonx_trusted_keys_folder(const vantor_pylonx* c) {
    // Points into the control's own setting, not into the handle's text.
    return c ? c->control->trust().folderSetting().c_str() : nullptr;
}
int vantor_pylonx_set_require_signature(vantor_pylonx* c, int on) {
    return setFlag(c, "PylonX.RequireSignature", on, [&](bool v) { c->control->trust().setRequireSignature(v); });
}
int vantor_pylonx_require_signature(const vantor_pylonx* c) { return c && c->control->trust().requireSignature(); }
int vantor_pylonx_set_allow_legacy_signatures(vantor_pylonx* c, int on) {
    return setFlag(c, "PylonX.AllowLegacySignatures", on,
                   [&](bool v) { c->control->trust().setAllowLegacySignatures(v); });
}
int vantor_pylonx_allow_legacy_signatures(const vantor_pylonx* c) {
    return c && c->control->trust().allowLegacySignatures();
}
// Each file's signature is its own: an unsigned firmware is unsigned whatever its table says.
const char* vantor_pylonx_signature_key_id(vantor_pylonx* c) {
    return textResult(c, "PylonX.Signature", [&] {
        const auto& s = c->control->FirmwareSignature();
        // A file without a signature gives an empty text, which counts as success because
        // emptyIsFailure is off.
        return s ? s->keyId : std::string();
    });
}
const char* vantor_pylonx_trusted_comment(vantor_pylonx* c) {
    return textResult(c, "PylonX.Signature", [&] {
        const auto& s = c->control->FirmwareSignature();
        return s ? s->trustedComment : std::string();
    });
}
const char* vantor_pylonx_table_signature_key_id(vantor_pylonx* c) {
    return textResult(c, "PylonX.Signature", [&] {
        const auto& s = c->control->TableSignature();
        return s ? s->keyId : std::string();
    });
}
const char* vantor_pylonx_table_trusted_comment(vantor_pylonx* c) {
    return textResult(c, "PylonX.Signature", [&] {
        const auto& s = c->control->TableSignature();
        return s ? s->trustedComment : std::string();
    });
}

int32_t vantor_pylonx_file_size(vantor_pylonx* c) {
    // The status of run is dropped, so 0 also stands for a busy handle or a size that could not be
    // read.
    int32_t size = 0;
    if (!c) return 0;
    c->run("PylonX.FileSize", [&] {
        size = c->control->FileSize();
        return true;
    });
    return size;
}

// The record of a verify or a flash begins only once the call is sure to run (a call refused as busy
// leaves the running flash's record alone) and ends inside the operation, where the handle's module
// variables are in place, so it names the handle's model on whichever thread the call came.
int vantor_pylonx_verify(vantor_pylonx* c, const char* file) {
    if (!c) return VANTOR_INVALID;
    // A NULL file is refused before any record begins.
    if (!file) return c->invalid("PylonX.VerifyFile", "No file was named.");
    return step(c, "PylonX.VerifyFile", [&](PylonX& x) {
        // The last verified file is forgotten first, so after a failed verify the next flash names
        // no file.
        c->verifiedFile.clear();
        if (c->history) c->history->begin(c->port, file, c->bootFile, recordedOptions(*c));
        // A refused file is a record too; a verified one is recorded with its flash.
        auto refusedRecord = [&] {
            if (!c->history) return;
            c->history->refused();
            c->historyProblem = c->history->finish(false);
        };
        bool ok = false;
        try {
            bool save = c->saveCopy;
            // Only with saveCopy on is the three-argument form called.
            ok = c->saveCopy ? x.VerifyFileEx(file, c->coprocessor, save) : x.VerifyFileEx(file, c->coprocessor);
        } catch (...) {
            // An exception still closes the record as refused, then goes on to run to become the
            // handle's error.
            refusedRecord();
            throw;
        }
        // Only a verified file is kept, for the record of the flash that follows.
        if (ok)
            c->verifiedFile = file;
        else
            refusedRecord();
        return ok;
    });
}

int vantor_pylonx_flash(vantor_pylonx* c) {
    return step(c, "PylonX.FlashScanner", [&](PylonX& x) {
        // The flash's record names the file of the last successful verify, or an empty name if
        // there was none.
        if (c->history) c->history->begin(c->port, c->verifiedFile, c->bootFile, recordedOptions(*c));
        bool ok = false;
        try {
            ok = x.FlashScannerEx3(c->coprocessor, c->bootFile, c->bytesPerWrite);
        } catch (...) {
            // An exception ends the record as failed and is rethrown for run to report.
            if (c->history) c->historyProblem = c->history->finish(false);
            throw;
        }
        // finish returns a problem text, which vantor_pylonx_history_problem hands out.
        if (c->history) c->historyProblem = c->history->finish(ok);
        return ok;
    });
}

int vantor_pylonx_set_history(vantor_pylonx* c, const char* where) {
    if (!c) return VANTOR_INVALID;
    return c->run("PylonX.History", [&] {
        // The old recording is dropped first; a NULL location leaves history off.
        c->history.reset();
        c->historyProblem.clear();
        if (where) c->history = std::make_unique<vantor::HostRecording>(*c->control, c->historyApplication, where);
        return true;
    });
}
int vantor_pylonx_set_history_application(vantor_pylonx* c, const char* name) {
    if (!c) return VANTOR_INVALID;
    return c->run("PylonX.HistoryApplication", [&] {
        // A NULL or empty name brings back the default application name.
        c->historyApplication = name && *name ? name : vantor_pylonx::kDefaultHistoryApplication;
        // A record already on names the new host from its next flash.
        if (c->history) c->history = std::make_unique<vantor::HostRecording>(*c->control, c->historyApplication, c->history->where());
        return true;
    });
}
const char* vantor_pylonx_history_application(vantor_pylonx* c) { return c ? c->historyApplication.c_str() : nullptr; }
const char* vantor_pylonx_history(vantor_pylonx* c) {
    if (!c) return nullptr;
    // Kept in the handle's text so the pointer outlives the call; it is empty when no history is
    // set.
    c->text = c->history ? vantor::ServerAddress::withoutPassword(c->history->where()) : "";
    return c->text.c_str();
}
const char* vantor_pylonx_history_problem(vantor_pylonx* c) { return c ? c->historyProblem.c_str() : nullptr; }
const char* vantor_pylonx_history_undelivered(vantor_pylonx* c) {
    return textResult(c, "PylonX.HistoryUndelivered", [&] {
        std::string lines;
        if (!c->history) return lines;
        // Opens the location afresh on each call to list the records that were never delivered.
        for (const auto& u : vantor::HistoryLocation::open(c->history->where())->undelivered()) {
            std::string object = vantor::RecordReport::jsonObject(u.record);
            // Removes the last character of the record's object, its closing brace, so that two
            // more fields and a new brace can be added.
            object.pop_back();
            lines += object + ", \"refused_utc\": " + vantor::JsonQuoted(u.refusedUtc) +
                     ", \"reason\": " + vantor::JsonQuoted(u.reason) + "}\n";
        }
        // Each undelivered record becomes one JSON line; with no history the text is empty, and
        // the call still succeeds.
        return lines;
    });
}

void vantor_pylonx_cancel(vantor_pylonx* c) {
    // Cancel skips run and the busy check, so it reaches the control while a flash is running.
    if (c) c->control->CancelFlash();
}

int vantor_pylonx_enter_flash_mode(vantor_pylonx* c) {
    // Entering flash mode takes the handle's coprocessor flag and boot file, as a flash does.
    return step(c, "PylonX.EnterFlashMode", [&](PylonX& x) { return x.EnterFlashModeEx2(c->coprocessor, c->bootFile); });
}
int vantor_pylonx_erase(vantor_pylonx* c) {
    return step(c, "PylonX.EraseSoftware", [](PylonX& x) { return x.EraseSoftware(); });
}
int vantor_pylonx_download(vantor_pylonx* c) {
    return step(c, "PylonX.DownloadSoftware", [](PylonX& x) { return x.DownloadSoftware(); });
}
int vantor_pylonx_download_table(vantor_pylonx* c) {
    return step(c, "PylonX.DownloadTable", [](PylonX& x) { return x.DownloadTable(); });
}
int vantor_pylonx_exit_flash_mode(vantor_pylonx* c) {
    return step(c, "PylonX.ExitFlashMode", [](PylonX& x) { return x.ExitFlashMode(); });
}
int vantor_pylonx_test_link(vantor_pylonx* c) {
    return step(c, "PylonX.TestScannerComm", [](PylonX& x) { return x.TestScannerComm(); });
}

const char* vantor_pylonx_scanner_id(vantor_pylonx* c) {
    // The scanner reads pass true; the file reads below do not, so an empty file ID or base number
    // comes back as an empty text.
    return textResult(c, "PylonX.GetScannerID", [&] { return c->control->GetScannerID(); }, true);
}
const char* vantor_pylonx_scanner_base_number(vantor_pylonx* c) {
    return textResult(c, "PylonX.GetScannerBaseNumber", [&] { return c->control->GetScannerBaseNumber(); }, true);
}
const char* vantor_pylonx_file_id(vantor_pylonx* c) {
    return textResult(c, "PylonX.GetFileID", [&] { return c->control->GetFileID(); });
}
const char* vantor_pylonx_file_base_number(vantor_pylonx* c) {
    return textResult(c, "PylonX.GetFileBaseNumber", [&] { return c->control->GetFileBaseNumber(); });
}

// The error readers skip run, so they answer even while another call is busy, and they leave the
// error in place.
int32_t vantor_pylonx_error_number(const vantor_pylonx* c) { return c ? c->error.number() : 0; }
const char* vantor_pylonx_error_source(const vantor_pylonx* c) { return c ? c->error.source().c_str() : nullptr; }
const char* vantor_pylonx_error_description(const vantor_pylonx* c) {
    return c ? c->error.description().c_str() : nullptr;
}

}  // extern "C"
