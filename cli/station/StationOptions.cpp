/*
 * Turns the flash command's options into a station's decisions: IsStation tells whether a run
 * covers several ports, StationUsageError rejects combinations a station cannot run, and the
 * remaining functions derive values for each port. ChildArguments builds the whole argument list
 * for one child flash process and relies on TraceFileFor, which relies on PortName, so that each
 * port writes its own trace file. SplitPortList and IsGlob serve the handling of --ports and
 * --watch values. None of these functions keeps state between calls.
 */
#include "cli/station/StationOptions.h"
#include "platform/Utf8Path.h"

#include <cctype>
#include <filesystem>
#include <sstream>

namespace vantor::cli {

// A single -p without --ports or --watch is an ordinary flash, not a station.
bool IsStation(const RunOptions& o) { return o.ports.size() > 1 || !o.portLists.empty() || !o.watch.empty(); }

std::string StationUsageError(const RunOptions& o) {
    // Checks run in this order and only the first problem found is reported; an empty string means
    // the options can run.
    if (!o.yes && !o.no)
        return "flashing several ports needs --yes or --no: questions cannot be asked of a person for many "
               "ports at once";
    // Each child writes its own trace, so one fixed path cannot serve them all; TraceFileFor
    // expands the pattern for each port.
    if (o.trace && o.traceFile.empty())
        return "with several ports, --trace needs --trace-file PATTERN (\"{port}\" in it becomes the port's name)";
    if (o.count < 0) return "--count takes a number of scanners, 1 or more";
    // A count of 0 means unset here, so only a positive count without --watch is refused.
    if (o.count > 0 && o.watch.empty()) return "--count goes with --watch";
    if (!o.watch.empty() && (!o.ports.empty() || !o.portLists.empty()))
        return "--watch flashes the ports as they appear; give it without -p or --ports";
    if (!o.watch.empty() && IsGlob(Utf8FromPath(PathFromUtf8(o.watch).parent_path())))
        return "--watch needs a fixed folder; only the file name may hold wildcards (for example /dev/ttyUSB*)";
    return "";
}

std::vector<std::string> SplitPortList(const std::string& list) {
    std::vector<std::string> out;
    std::string item;
    // The added comma flushes the last item without an extra step after the loop; runs of
    // separators yield no empty entries, so "a, ,b" gives a and b.
    for (char c : list + ",") {
        if (c == ',' || c == ' ' || c == '\t' || c == '\n') {
            if (!item.empty()) out.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return out;
}

bool IsGlob(const std::string& entry) { return entry.find_first_of("*?[") != std::string::npos; }

std::string PortName(const std::string& device) {
    std::string name = Utf8FromPath(PathFromUtf8(device).filename());
    // A device path ending in a separator, or in a dot name, still gets a usable file-name part.
    if (name.empty() || name == "." || name == "..") name = "port";
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    return name;
}

std::string TraceFileFor(const std::string& pattern, const std::string& device) {
    const std::string name = PortName(device);
    const std::string mark = "{port}";
    std::string out = pattern;
    size_t at = out.find(mark);
    // Without the mark the name goes before the extension: trace.log for /dev/ttyUSB0 gives
    // trace-ttyUSB0.log in the same folder.
    if (at == std::string::npos) {
        std::filesystem::path p = PathFromUtf8(pattern);
        return Utf8FromPath(p.parent_path() / PathFromUtf8(Utf8FromPath(p.stem()) + "-" + name + Utf8FromPath(p.extension())));
    }
    while (at != std::string::npos) {
        out.replace(at, mark.size(), name);
        // The search resumes after the inserted name, so every "{port}" in the pattern is
        // replaced; PortName's output holds no braces, so it cannot form a new mark.
        at = out.find(mark, at + name.size());
    }
    return out;
}

std::vector<std::string> ChildArguments(const RunOptions& o, const std::string& device) {
    // With --json the child reports on the line stream that StationPort::take reads.
    std::vector<std::string> a = {"flash", "--port=" + device, "--model=" + o.model, "--json"};
    if (o.userMode) a.push_back("--user-mode");
    if (o.eraseAll) a.push_back("--erase-all");
    if (o.internal) a.push_back("--internal");
    if (o.coprocessor) a.push_back("--coprocessor");
    if (!o.bootFile.empty()) a.push_back("--boot-file=" + o.bootFile);
    if (o.forceBootReplace) a.push_back("--force-boot-replace");
    if (o.bytesPerWrite != 1) a.push_back("--bytes-per-write=" + std::to_string(o.bytesPerWrite));
    if (o.bootBaud) a.push_back("--boot-baud=" + std::to_string(*o.bootBaud));
    if (!o.expectId.empty()) a.push_back("--expect-id=" + o.expectId);
    for (const auto& key : o.trustedKeys) a.push_back("--trusted-key=" + key);
    if (o.requireSignature) a.push_back("--require-signature");
    if (o.allowLegacySignatures) a.push_back("--allow-legacy-signatures");
    if (o.yes) a.push_back("--yes");
    if (o.no) a.push_back("--no");
    if (o.trace) {
        a.push_back("--trace");
        a.push_back("--trace-file=" + TraceFileFor(o.traceFile, device));
    }
    if (o.cancelAfter) {
        std::ostringstream s;
        s << *o.cancelAfter;
        a.push_back("--cancel-after=" + s.str());
    }
    // The record: each port keeps its own (the file takes many writers at once). An address from the
    // environment stays there, where the children find it too, and out of their process list.
    a.push_back("--application=station");
    if (o.noHistory) a.push_back("--no-history");
    else if (!o.history.empty()) a.push_back("--history=" + o.history);
    // The separator ends option parsing, so a file whose name starts with a dash is still taken as
    // the file.
    a.push_back("--");
    a.push_back(o.file);
    return a;
}

}  // namespace vantor::cli
