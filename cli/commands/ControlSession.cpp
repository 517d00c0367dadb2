/*
 * Wires one PylonX control to the terminal for a single command, in this order: JSON writer,
 * `TerminalHost`, `StepRenderer`, trace file, session recorder, and finally the control, whose
 * port factory reads all of these. Callers run `selectModel` first, then `verify`, `flash` or
 * `info`, and end with `finish`. The control's progress events come back through `event`, which
 * feeds the JSON stream and the renderer. The host's callbacks redraw the display and note each
 * step for the recording.
 */
#include "cli/commands/ControlSession.h"

#include <cstdlib>
#include <iostream>

#include "VantorVersion.h"
#include "cli/commands/HandshakeHint.h"
#include "cli/commands/SessionHeader.h"
#include "cli/terminal/Console.h"
#include "comm/RecordingComm.h"
#include "comm/SerialPort.h"
#include "comm/TracingComm.h"
#include "control/ScannerType.h"
#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "platform/Utf8Path.h"
#include "scanners/clsScanner.h"

namespace vantor::cli {

namespace {
// Accepts up to six characters: an optional leading '-', then at least one digit. "12" and "-1"
// pass; "-", "COM3" and "/dev/ttyS0" do not.
bool isPortNumber(const std::string& s) {
    if (s.empty() || s.size() > 6) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    return i < s.size() && s.find_first_not_of("0123456789", i) == std::string::npos;
}
}  // namespace

// Each member is made in the order the next one needs. The JSON writer exists before the host
// options take its pointer, and the host is installed before the control can show a box.
ControlSession::ControlSession(const RunOptions& options, std::shared_ptr<clsComm> line)
    : options_(options), line_(std::move(line)) {
    if (options_.json) json_ = std::make_unique<JsonWriter>(stdout);
    TerminalHost::Options hostOptions;
    if (options_.yes) hostOptions.answer = true;
    // When both `--yes` and `--no` are given, `--no` wins because it is assigned last.
    if (options_.no) hostOptions.answer = false;
    hostOptions.cancelAfter = options_.cancelAfter;
    hostOptions.json = json_.get();
    host_ = std::make_unique<TerminalHost>(hostOptions);
    setHost(host_.get());

    // A byte trace on the same terminal would run through a display drawn in place: plain lines then.
    bool traceOnTerminal = options_.trace && options_.traceFile.empty() && errorIsTerminal();
    // JSON output gets Quiet. A terminal that can redraw in place gets Tty, unless a byte trace is
    // going to that same terminal. Everything else gets Plain.
    StepRenderer::Mode mode = options_.json                                  ? StepRenderer::Mode::Quiet
                              : outputDrawsInPlace() && !traceOnTerminal ? StepRenderer::Mode::Tty
                                                                               : StepRenderer::Mode::Plain;
    // Colour is used only in Tty mode. Any `NO_COLOR`, even an empty one, turns it off, because
    // only the presence of the variable is tested.
    bool color = mode == StepRenderer::Mode::Tty && std::getenv("NO_COLOR") == nullptr;
    renderer_ = std::make_unique<StepRenderer>(stdout, mode, color, json_.get());

    if (options_.trace) {
        // With no trace file given, the trace goes to stderr.
        trace_ = options_.traceFile.empty() ? stderr : OpenUtf8File(options_.traceFile, "w");
        if (!trace_) {
            std::cerr << "vantor: cannot write the trace to " << options_.traceFile << "; tracing to stderr\n";
            trace_ = stderr;
        }
    }
    // The control makes its serial object as it is created, so the session must exist by then.
    if (!options_.record.empty()) session_ = OpenSession(options_.record);
    // The factory captures `this` and reads `line_`, `session_` and `trace_`, so all three must be
    // set before this line.
    control_ = std::make_unique<PylonX>([this] { return makePort(); });
    control_->setEvents(this);
    // Each turn redraws the display, notes the step, and publishes the open port's descriptor, or
    // -1 when no port is open.
    host_->onTurn = [this] {
        renderer_->update(control_->display());
        noteStep();
        auto comm = control_->comm();
        TerminalHost::setOpenPortDescriptor(comm && comm->PortOpen() ? comm->CommID() : -1);
    };
    host_->onCancel = [this] { control_->CancelFlash(); };
    // Takes the in-place display off the screen before the host writes text, so the text does not
    // land on top of it.
    host_->beforeOutput = [this] { renderer_->detach(control_->display()); };
    // A hint is given only for a box about a handshake that was never answered. The model is named
    // by its canonical name when it parses, and otherwise by the raw `-m` text.
    host_->hintFor = [this](const std::string& box) {
        if (!NeverAnsweredHandshake(box)) return std::string();
        auto model = ParseScannerType(options_.model);
        return WhatToCheck(options_.port, "its model is " + (model ? ScannerTypeName(*model) : options_.model) + " (-m)");
    };
}

// The control goes first, while the host and renderer it calls back into are still alive. Then the
// host is uninstalled and the port descriptor is cleared before the members are destroyed.
ControlSession::~ControlSession() {
    control_.reset();
    setHost(nullptr);
    TerminalHost::setOpenPortDescriptor(-1);
    if (trace_ && trace_ != stderr) std::fclose(trace_);
}

// Layers the port from the inside out: the given line or a new serial port, then the session
// recorder, then tracing on the outside.
std::shared_ptr<clsComm> ControlSession::makePort() {
    std::shared_ptr<clsComm> port = line_;
    if (!port) {
        auto serial = makeSerialPort();
        // A numeric port is not a device path. `selectModel` passes it to `setComPort` instead.
        if (!options_.port.empty() && !isPortNumber(options_.port)) serial->setDevicePath(options_.port);
        port = serial;
    }
    if (session_) port = std::make_shared<RecordingComm>(port, session_);
    if (!trace_) return port;
    std::FILE* out = trace_;
    // The callback captures only the FILE pointer. Flushing after every line keeps the trace
    // complete up to the last byte if the process stops.
    return std::make_shared<TracingComm>(port, [out](const std::string& line) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fflush(out);
    });
}

// Without `--record` this always succeeds. With `--record`, a null `session_` means `OpenSession`
// failed, so the command stops.
bool ControlSession::startRecording(const std::string& command) {
    if (options_.record.empty()) return true;
    if (!session_) return false;
    WriteSessionHeader(*session_, command, options_);
    return true;
}

// An empty name falls back to the display's current row.
void ControlSession::noteStep(const std::string& name) {
    if (!session_) return;
    session_->step(name.empty() ? CurrentStep(control_->display()) : name);
}

// Does nothing in JSON mode, so stdout holds only JSON records.
void ControlSession::say(const std::string& text) {
    if (options_.json) return;
    renderer_->detach(control_->display());
    std::cout << text << std::endl;
}

bool ControlSession::selectModel() {
    auto model = ParseScannerType(options_.model);
    if (!model) {
        std::cerr << "vantor: unknown model '" << options_.model << "' (see 'vantor models')\n";
        return false;
    }
    try {
        // A numeric port is set before the model, and `std::stol` turns "-1" into -1.
        if (isPortNumber(options_.port)) control_->setComPort(std::stol(options_.port));
        control_->setScannerModel(*model);
    } catch (const Error& e) {
        host_->messageBox(PylonX::ErrorReport("The scanner model could not be selected.", e));
        return false;
    }
    // The control may refuse the model without throwing, so the result is read back. Both the
    // model and the scanner object must be present.
    if (control_->ScannerModel() != *model || !control_->scanner()) return false;
    // These settings are applied only after the model check has passed.
    control_->setUserMode(options_.userMode);
    control_->setEraseAll(options_.eraseAll);
    control_->setInternalMode(options_.internal);
    if (options_.bootBaud) control_->setBootFlashBaudRate(*options_.bootBaud);
    for (const auto& key : options_.trustedKeys) control_->trust().addTrustedKey(key);
    control_->trust().setRequireSignature(options_.requireSignature);
    control_->trust().setAllowLegacySignatures(options_.allowLegacySignatures);
    return true;
}

bool ControlSession::verify() {
    bool save = options_.save;
    bool ok = control_->VerifyFileEx2(options_.file, options_.coprocessor, options_.expectId, save);
    // Forces a redraw, so the verify step's final state is shown even when verification fails.
    renderer_->update(control_->display(), true);
    if (!ok) return false;
    std::string name = control_->scanner()->FileName();
    std::string id, base;
    long size = 0;
    try {
        id = control_->GetFileID();
        base = control_->GetFileBaseNumber();
        size = control_->FileSize();
    } catch (const Error& e) {
        host_->messageBox(PylonX::ErrorReport("The loaded file could not be read back.", e));
        return false;
    }
    // The renderer takes its download size from the loaded file's size.
    renderer_->setDownloadBytes(size);
    say("File:        " + options_.file);
    say("Name:        " + name);
    say("Identity:    " + id);
    say("Base number: " + base);
    say("FileSize:    " + std::to_string(size));
    if (json_)
        json_->emit("file", {{"path", options_.file}, {"name", name}, {"id", id}, {"base", base},
                             {"size", static_cast<long long>(size)}});
    showSignatures();
    return true;
}

namespace {
// A signed comment is the signer's text, not ours: no byte of it may steer the terminal.
std::string printable(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) c = '?';
    return out;
}
}  // namespace

void ControlSession::showSignatures() {
    // Only shown when a trusted key or a required signature puts the trust settings in force.
    if (!control_->trust().active()) return;
    // Each file's own signature: a signed table does not vouch for its firmware.
    if (!control_->FirmwareSignature())
        say("Signature:   none (" + options_.file + " is unsigned; no signature is required)");
    for (const auto& s : control_->Signatures()) {
        say("Signature:   " + s.file + " signed by key " + s.keyId);
        say("             trusted comment: " + printable(s.trustedComment));
        if (json_)
            json_->emit("signature", {{"path", s.file}, {"key_id", s.keyId}, {"trusted_comment", s.trustedComment},
                                      {"kind", std::string(s.prehashed ? "prehashed" : "plain")}});
    }
}

bool ControlSession::flash() {
    std::string boot = options_.bootFile;
    // When no boot file is given, `--force-boot-replace` passes the literal name
    // "ForceBootLoaderReplace" in its place.
    if (boot.empty() && options_.forceBootReplace) boot = "ForceBootLoaderReplace";
    return control_->FlashScannerEx3(options_.coprocessor, boot, static_cast<int16_t>(options_.bytesPerWrite));
}

bool ControlSession::info() {
    std::string boot = options_.bootFile;
    if (boot.empty() && options_.forceBootReplace) boot = "ForceBootLoaderReplace";
    // These are single calls with no step display of their own, so each one is named for the
    // recording before it runs.
    noteStep("EnterFlashMode");
    if (!control_->EnterFlashModeEx3(options_.coprocessor, false, boot)) return false;
    noteStep("GetScannerID");
    std::string id = control_->GetScannerID();
    noteStep("GetScannerBaseNumber");
    // Base number and link test are tried only when an identity was read. `ExitFlashMode` is still
    // attempted either way.
    std::string base = id.empty() ? "" : control_->GetScannerBaseNumber();
    noteStep("TestScannerComm");
    bool link = !id.empty() && control_->TestScannerComm();
    noteStep("ExitFlashMode");
    bool left = control_->ExitFlashMode();
    say("Scanner identity: " + id);
    say("Base number:      " + base);
    say(std::string("Link test:        ") + (link ? "passed" : "failed"));
    if (json_) json_->emit("scanner", {{"id", id}, {"base", base}, {"link", link}});
    // Success needs all four: an identity, a base number, a passing link test, and a clean exit
    // from flash mode.
    return !id.empty() && !base.empty() && link && left;
}

// Flushes the session and warns about lines that begin with a space. It then closes the display
// and reports the result once, as JSON or as a text line. The exit status is 0 or 1.
int ControlSession::finish(const std::string& command, bool ok) {
    if (session_) {
        session_->note(std::string("result ") + (ok ? "success" : "failed"));
        session_->flush();
        if (session_->linesLedBySpace() > 0)
            std::cerr << "vantor: note: " << session_->linesLedBySpace()
                      << " line(s) of the session begin with a space, which umockdev-run cannot replay (its reader "
                         "takes the next line for that data); vantor simulate --replay plays it as recorded.\n";
    }
    renderer_->finish(control_->display());
    if (json_)
        json_->emit("result", {{"command", command}, {"ok", ok}, {"exit", static_cast<long long>(ok ? 0 : 1)},
                               {"version", std::string(kVersion)}});
    else std::cout << (ok ? "Result: success" : "Result: failed") << std::endl;
    return ok ? 0 : 1;
}

// Events without a percentage (the default -1) omit it from JSON and force a redraw. Progress
// events carry a percentage and ask for an ordinary update.
void ControlSession::event(const char* name, float percent) {
    if (json_) {
        if (percent >= 0) json_->emit("event", {{"name", std::string(name)}, {"percent", static_cast<double>(percent)}});
        else json_->emit("event", {{"name", std::string(name)}});
    }
    renderer_->update(control_->display(), percent < 0);
}

void ControlSession::DownloadProgress(float p) { event("DownloadProgress", p); }
void ControlSession::BootDownloadProgress(float p) { event("BootDownloadProgress", p); }
void ControlSession::FileProgress(float p) { event("FileProgress", p); }
void ControlSession::FileVerifyProgress(float p) { event("FileVerifyProgress", p); }
void ControlSession::BootDownloadBegin() { event("BootDownloadBegin"); }
void ControlSession::BootDownloadComplete() { event("BootDownloadComplete"); }
void ControlSession::SoftwareDownloadBegin() {
    downloadBegin_ = std::chrono::steady_clock::now();
    event("SoftwareDownloadBegin");
}
void ControlSession::SoftwareDownloadComplete() {
    downloadEnd_ = std::chrono::steady_clock::now();
    event("SoftwareDownloadComplete");
}

// Returns 0 when no begin was seen, because a default time point counts 0. It also returns 0 when
// the end is older than the begin, for example when a begin arrives without a matching complete,
// which leaves the end at its default.
double ControlSession::downloadSeconds() const {
    if (downloadBegin_.time_since_epoch().count() == 0 || downloadEnd_ < downloadBegin_) return 0;
    return std::chrono::duration<double>(downloadEnd_ - downloadBegin_).count();
}

}  // namespace vantor::cli
