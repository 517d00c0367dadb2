// The SiLabs coprocessor control's C functions.
#include <string>

#include "capi/SiLabsHandle.h"
#include "vantor/vantor.h"

extern "C" {

// Any exception during construction becomes a null handle, so nothing is thrown across the C
// boundary.
vantor_silabs* vantor_silabs_create(void) {
    try {
        return new vantor_silabs();
    } catch (...) {
        return nullptr;
    }
}

void vantor_silabs_destroy(vantor_silabs* control) {
    // A handle whose operation is still running is not destroyed; the call returns without effect
    // and the handle stays usable.
    if (!control || control->busy()) return;
    try {
        delete control;
    } catch (...) {
    }
}

void vantor_silabs_set_message_callback(vantor_silabs* c, vantor_message_fn fn, void* user) {
    if (c) c->host.setMessage(fn, user);
}
void vantor_silabs_set_turn_callback(vantor_silabs* c, vantor_turn_fn fn, void* user) {
    if (c) c->host.setTurn(fn, user);
}

int vantor_silabs_set_port(vantor_silabs* c, const char* port) {
    if (!c) return VANTOR_INVALID;
    // An empty or missing port is refused before run(), so the control's kept error is left as it
    // was.
    if (!port || !*port) return c->invalid("QuvexSiLabs.ComPort", "A port is a device path or a port number.");
    return c->run("QuvexSiLabs.ComPort", [&] {
        c->setPort(port);
        return true;
    });
}
const char* vantor_silabs_port(vantor_silabs* c) { return c ? c->port.c_str() : nullptr; }

int vantor_silabs_set_output_folder(vantor_silabs* c, const char* folder) {
    if (!c) return VANTOR_INVALID;
    return c->run("QuvexSiLabs.OutputFolder", [&] {
        // A null folder is passed on as an empty string.
        c->control->setOutputFolder(folder ? folder : "");
        return true;
    });
}

int vantor_silabs_verify(vantor_silabs* c, const char* file, int save) {
    if (!c) return VANTOR_INVALID;
    if (!file) return c->invalid("QuvexSiLabs.VerifyFileEx2", "No file was named.");
    // Only the file and the save flag come from the host; the other two arguments are always false
    // and empty.
    return c->run("QuvexSiLabs.VerifyFileEx2", [&] { return c->control->VerifyFileEx2(file, false, "", save != 0); });
}

int vantor_silabs_flash(vantor_silabs* c, int byte_delay_ms) {
    if (!c) return VANTOR_INVALID;
    // Example: 5 passes "5" as the boot-file argument, while 0 passes "" so no pause is asked for;
    // 20 or -1 is refused here without reaching the control.
    if (byte_delay_ms < 0 || byte_delay_ms > 19)
        return c->invalid("QuvexSiLabs.FlashScannerEx2", "The pause after each byte is 0 to 19 ms.");
    // The control takes its per-byte pause from the leading number of its boot-file argument.
    std::string pause = byte_delay_ms > 0 ? std::to_string(byte_delay_ms) : "";
    return c->run("QuvexSiLabs.FlashScannerEx2", [&] { return c->control->FlashScannerEx2(false, pause); });
}

// A null handle reads as size 0, the same as an empty file.
int32_t vantor_silabs_file_size(const vantor_silabs* c) { return c ? c->control->FileSize() : 0; }

// The same trust settings as the flash control's, for the coprocessor's file.
int vantor_silabs_add_trusted_key(vantor_silabs* c, const char* path) {
    if (!c) return VANTOR_INVALID;
    return c->run("QuvexSiLabs.TrustedKey", [&] {
        // A null or empty path clears every trusted key instead of adding one.
        if (path && *path)
            c->control->trust().addTrustedKey(path);
        else
            c->control->trust().clearTrustedKeys();
        return true;
    });
}
int vantor_silabs_set_trusted_keys_folder(vantor_silabs* c, const char* folder) {
    if (!c) return VANTOR_INVALID;
    return c->run("QuvexSiLabs.TrustedKeysFolder", [&] {
        c->control->trust().setFolder(folder ? folder : "");
        return true;
    });
}
const char* vantor_silabs_trusted_keys_folder(const vantor_silabs* c) {
    return c ? c->control->trust().folderSetting().c_str() : nullptr;
}
int vantor_silabs_set_require_signature(vantor_silabs* c, int on) {
    if (!c) return VANTOR_INVALID;
    return c->run("QuvexSiLabs.RequireSignature", [&] {
        c->control->trust().setRequireSignature(on != 0);
        return true;
    });
}
// The bool becomes 1 or 0, and a null handle reads as off.
int vantor_silabs_require_signature(const vantor_silabs* c) { return c && c->control->trust().requireSignature(); }
int vantor_silabs_set_allow_legacy_signatures(vantor_silabs* c, int on) {
    if (!c) return VANTOR_INVALID;
    return c->run("QuvexSiLabs.AllowLegacySignatures", [&] {
        c->control->trust().setAllowLegacySignatures(on != 0);
        return true;
    });
}
int vantor_silabs_allow_legacy_signatures(const vantor_silabs* c) {
    return c && c->control->trust().allowLegacySignatures();
}
const char* vantor_silabs_signature_key_id(vantor_silabs* c) {
    if (!c) return nullptr;
    const auto& s = c->control->FirmwareSignature();
    // The text is copied into the handle's one buffer so the pointer outlives the call; this
    // function and the trusted-comment one share that buffer, so each call replaces what the other
    // returned.
    c->text = s ? s->keyId : "";
    return c->text.c_str();
}
const char* vantor_silabs_trusted_comment(vantor_silabs* c) {
    if (!c) return nullptr;
    const auto& s = c->control->FirmwareSignature();
    c->text = s ? s->trustedComment : "";
    return c->text.c_str();
}

// A null handle reads as error 0 with null source and description.
int32_t vantor_silabs_error_number(const vantor_silabs* c) { return c ? c->error.number() : 0; }
const char* vantor_silabs_error_source(const vantor_silabs* c) { return c ? c->error.source().c_str() : nullptr; }
const char* vantor_silabs_error_description(const vantor_silabs* c) {
    return c ? c->error.description().c_str() : nullptr;
}

}  // extern "C"
