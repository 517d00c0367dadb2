/*
 * Writes the header of a --record session file and builds the option string that header holds.
 * Both WriteSessionHeader overloads go through writeHeader, which adds one comment and then notes
 * in a fixed order: version, command, model when known, file name and digest when a file was
 * given, then options. OpenSession runs first and gives the recorder the header is written to.
 */
#include "cli/commands/SessionHeader.h"

#include <filesystem>
#include <iostream>

#include "VantorVersion.h"
#include "control/ScannerType.h"
#include "platform/Error.h"
#include "platform/Sha256.h"
#include "platform/Utf8Path.h"

namespace vantor::cli {

namespace {

// A file that cannot be read still gets a header, with "unreadable" in place of the digest, so the
// recording itself does not fail on it.
std::string fileDigest(const std::string& path) {
    try {
        return sha256FileHex(path);
    } catch (const Error&) {
        return "unreadable";
    }
}

void writeHeader(SessionRecorder& session, const std::string& command, const std::string& model,
                 const std::string& file, const std::string& options) {
    session.comment("Serial session recorded by vantor " + std::string(kVersion) +
                    " in umockdev's script format: w = host wrote, r = scanner answered, pause in ms.");
    session.note("version " + std::string(kVersion));
    session.note("command " + command);
    if (!model.empty()) session.note("model " + model);
    if (!file.empty()) {
        // Only the last path component is written, so the header names no folder.
        session.note("file " + Utf8FromPath(PathFromUtf8(file).filename()));
        session.note("sha256 " + fileDigest(file));
    }
    session.note("options " + options);
}

}  // namespace

std::string DialogueOptions(const RunOptions& o) {
    std::string out;
    // Joins the options with single spaces and no leading space; the string is empty when no
    // option differs from its default.
    auto add = [&out](const std::string& text) { out += (out.empty() ? "" : " ") + text; };
    if (o.userMode) add("--user-mode");
    if (o.eraseAll) add("--erase-all");
    if (o.internal) add("--internal");
    if (o.coprocessor) add("--coprocessor");
    if (!o.bootFile.empty()) add("--boot-file " + Utf8FromPath(PathFromUtf8(o.bootFile).filename()));
    if (o.forceBootReplace) add("--force-boot-replace");
    // 1 is the default and is left out.
    if (o.bytesPerWrite != 1) add("--bytes-per-write " + std::to_string(o.bytesPerWrite));
    if (o.bootBaud) add("--boot-baud " + std::to_string(*o.bootBaud));
    if (!o.expectId.empty()) add("--expect-id " + o.expectId);
    if (o.yes) add("--yes");
    if (o.no) add("--no");
    return out;
}

std::shared_ptr<SessionRecorder> OpenSession(const std::string& path) {
    try {
        return SessionRecorder::create(path);
    } catch (const Error& e) {
        std::cerr << "vantor: " << e.description << "\n";
        return nullptr;
    }
}

void WriteSessionHeader(SessionRecorder& session, const std::string& command, const RunOptions& options) {
    auto type = ParseScannerType(options.model);
    // A model that parses is written under its canonical name; otherwise it is written as typed.
    writeHeader(session, command, type ? ScannerTypeName(*type) : options.model, options.file,
                DialogueOptions(options));
}

std::string CurrentStep(const StepDisplay& display) {
    // Scans the rows from 3 down to 0; the first red caption found is the latest step reached. For
    // example, with rows 0 and 1 red, row 1's text is returned.
    for (int k = 3; k >= 0; --k)
        if (display.lblStep[k].color == kRed) return display.lblStep[k].text;
    return "";
}

void WriteSessionHeader(SessionRecorder& session, const SilabsOptions& options) {
    // The silabs session records only the byte delay as its options, and only when it is positive.
    writeHeader(session, "silabs", "silabs", options.file,
                options.byteDelayMs > 0 ? "--byte-delay " + std::to_string(options.byteDelayMs) : "");
}

}  // namespace vantor::cli
