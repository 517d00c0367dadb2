/*
 * Runs `vantor silabs`, flashing a scanner's SiLabs coprocessor through the QuvexSiLabs control
 * inside a TerminalHost. The host's onTurn, beforeOutput and hintFor callbacks convert the
 * control's display with asStepDisplay each time they run, so the shared step renderer, and the
 * session recorder under --record, follow it. The file is verified and loaded first,
 * FlashScannerEx2 runs only when that succeeded, and the host is cleared before returning.
 */
#include <cstdlib>
#include <iostream>

#include "VantorVersion.h"
#include "cli/commands/Commands.h"
#include "cli/commands/HandshakeHint.h"
#include "cli/commands/SessionHeader.h"
#include "cli/output/JsonWriter.h"
#include "cli/terminal/Console.h"
#include "cli/terminal/StepRenderer.h"
#include "cli/terminal/TerminalHost.h"
#include "comm/RecordingComm.h"
#include "comm/SerialPort.h"
#include "control/PylonX.h"
#include "platform/Error.h"
#include "silabs/QuvexSiLabs.h"

namespace vantor::cli {

namespace {

// The coprocessor control's display drawn with the main control's renderer: its four steps take
// the four rows, a greyed-out caption is a row not yet reached, and its bar sits on the download row.
StepDisplay asStepDisplay(const SiLabsDisplay& s) {
    StepDisplay d;
    d.fraFlash.visible = true;
    d.lblHeading.text = s.lblFormHeading.text;
    auto steps = s.steps();
    const SiLabsImage* ok[4] = {&s.imgScannerPGMOK, &s.imgEraseOK, &s.imgPercentageOK, &s.imgScannerScanOK};
    // The last step has no failure image, so its failure row always stays hidden.
    const SiLabsImage* fail[4] = {&s.imgScannerPGMFail, &s.imgEraseFail, &s.imgPercentageFail, nullptr};
    for (int k = 0; k < 4; ++k) {
        d.lblStep[k].text = steps[k]->text;
        // An enabled caption is red, so CurrentStep picks the latest enabled step.
        d.lblStep[k].color = steps[k]->enabled ? kRed : kGray;
        d.imgStep[k].visible = ok[k]->visible;
        d.imgStep[k + 4].visible = fail[k] && fail[k]->visible;
    }
    // The coprocessor has no boot-loader download, so that bar stays hidden.
    d.BootDownloadProgress.visible = false;
    d.DownloadProgress.visible = s.progress.visible;
    d.DownloadProgress.value = s.progress.value;
    return d;
}

bool isUnsignedPortNumber(const std::string& s) {
    // Up to six digits with no sign count as a port number; anything else, such as a device path,
    // does not.
    return !s.empty() && s.size() < 7 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Who signed the loaded file, as flash and verify say it; a signed comment is the signer's text, so
// no byte of it may steer the terminal.
void showSiLabsSignature(const QuvexSiLabs& control, const std::string& file, JsonWriter* json) {
    const auto& s = control.FirmwareSignature();
    if (!s) {
        if (!json) std::cout << "Signature:   none (" << file << " is unsigned; no signature is required)" << std::endl;
        return;
    }
    if (json) {
        json->emit("signature", {{"path", s->file}, {"key_id", s->keyId}, {"trusted_comment", s->trustedComment},
                                 {"kind", std::string(s->prehashed ? "prehashed" : "plain")}});
        return;
    }
    std::string comment = s->trustedComment;
    // Control characters other than tab, and DEL, become '?'.
    for (char& c : comment)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) c = '?';
    std::cout << "Signature:   " << s->file << " signed by key " << s->keyId << "\n"
              << "             trusted comment: " << comment << std::endl;
}

}  // namespace

int RunSilabs(const SilabsOptions& options) {
    std::shared_ptr<SessionRecorder> session;
    if (!options.record.empty()) {
        // A session file that cannot be opened ends the command with 1 before any serial work;
        // OpenSession has already said why.
        if (!(session = OpenSession(options.record))) return 1;
        WriteSessionHeader(*session, options);
    }
    std::unique_ptr<JsonWriter> json;
    if (options.json) json = std::make_unique<JsonWriter>(stdout);
    TerminalHost::Options hostOptions;
    hostOptions.json = json.get();
    TerminalHost host(hostOptions);
    // The host is a local, so it must be uninstalled with setHost(nullptr) before returning.
    setHost(&host);

    // JSON output uses the quiet renderer, so only JSON lines reach stdout; colour is used only in
    // Tty mode and when NO_COLOR is unset.
    StepRenderer::Mode mode = options.json              ? StepRenderer::Mode::Quiet
                              : outputDrawsInPlace() ? StepRenderer::Mode::Tty
                                                           : StepRenderer::Mode::Plain;
    StepRenderer renderer(stdout, mode, mode == StepRenderer::Mode::Tty && !std::getenv("NO_COLOR"), json.get());

    QuvexSiLabs control([&] {
        auto port = makeSerialPort();
        // A non-numeric port is set as the device path. With --record, the port is wrapped in a
        // RecordingComm so that its traffic goes through the session recorder.
        if (!isUnsignedPortNumber(options.port)) port->setDevicePath(options.port);
        return session ? std::shared_ptr<clsComm>(std::make_shared<RecordingComm>(port, session))
                       : std::shared_ptr<clsComm>(port);
    });
    // A numeric port goes through setComPort instead; at most six digits means stol cannot
    // overflow.
    if (isUnsignedPortNumber(options.port)) control.setComPort(std::stol(options.port));
    if (!options.outputDir.empty()) control.setOutputFolder(options.outputDir);
    for (const auto& key : options.trustedKeys) control.trust().addTrustedKey(key);
    control.trust().setRequireSignature(options.requireSignature);
    control.trust().setAllowLegacySignatures(options.allowLegacySignatures);
    host.onTurn = [&] {
        renderer.update(asStepDisplay(control.display()));
        // Each turn also records the current step's caption in the session, so the dialogue is
        // annotated with the step it belongs to.
        if (session) session->step(CurrentStep(asStepDisplay(control.display())));
    };
    host.beforeOutput = [&] { renderer.detach(asStepDisplay(control.display())); };
    // The coprocessor's loader reports a silent scanner as a read time-out; before the loader took the
    // flash command, that is a scanner that never answered.
    host.hintFor = [&](const std::string& box) {
        // Once the program-mode OK image is shown the scanner has answered, so a later timeout
        // gets no handshake hint.
        bool entered = control.display().imgScannerPGMOK.visible;
        if (entered || box.find("Read data timeout!") == std::string::npos) return std::string();
        return WhatToCheck(options.port, "it has a SiLabs coprocessor");
    };

    bool ok = false;
    try {
        // A load failure is shown through the host's message box with the error's details, and ok
        // stays false, so no flash is tried.
        ok = control.VerifyFileEx2(options.file, false, "", options.save);
    } catch (const Error& e) {
        host.messageBox(PylonX::ErrorReport("The coprocessor firmware file could not be loaded.", e));
    }
    // The signer is shown only when trust checking is active; in terminal mode the renderer is
    // detached first.
    if (ok && control.trust().active()) {
        if (!json) renderer.detach(asStepDisplay(control.display()));
        showSiLabsSignature(control, options.file, json.get());
    }
    if (ok) {
        // The file size is set before flashing so that the bar's byte count is known.
        renderer.setDownloadBytes(control.FileSize());
        // The control takes its per-byte pause from the leading number of its boot-file argument.
        ok = control.FlashScannerEx2(false, options.byteDelayMs > 0 ? std::to_string(options.byteDelayMs) : "");
    }
    // The final display is drawn on both success and failure, before the result line.
    renderer.finish(asStepDisplay(control.display()));
    if (json)
        json->emit("result", {{"command", std::string("silabs")}, {"ok", ok}, {"exit", static_cast<long long>(ok ? 0 : 1)},
                              {"version", std::string(kVersion)}});
    else std::cout << (ok ? "Result: success" : "Result: failed") << std::endl;
    // The session's last note records the outcome.
    if (session) session->note(std::string("result ") + (ok ? "success" : "failed"));
    setHost(nullptr);
    return ok ? 0 : 1;
}

}  // namespace vantor::cli
