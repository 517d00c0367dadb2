/*
 * Turns a manifest into an Egret package file. ReadManifest parses the manifest's lines into
 * package settings and [file] sections, then checks each section and reads its source bytes.
 * BuildExpanded validates every value and writes the tagged header, giving each file's name, time,
 * type, length, start offset and CRC32, followed by the files' bytes. Compress gzips that whole
 * image. WritePackage writes the result to a hidden part file beside the target and renames it
 * into place. Every refusal of a manifest or package is raised as kInvalidCall, with the reason in
 * the message.
 */
#include "files/EgretPackageBuilder.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "comm/modCRC.h"
#include "comm/modCommonStuff.h"
#include "platform/Error.h"
#include "platform/TempFile.h"
#include "platform/Utf8Path.h"

namespace vantor {

namespace {

// The package reader finds the header's end by this text. BuildExpanded checks that file bytes
// near the header cannot be mistaken for it.
const std::string kHeaderEnd = "</FlashFile>";
const char* kCrLf = "\r\n";
// The reader looks for the header's end in steps of this many bytes.
constexpr size_t kReaderStep = 1024;

[[noreturn]] void refusePackage(const std::string& source, const std::string& why) { raise(kInvalidCall, source, why); }

// Strips blanks at both ends, and an all-blank string gives "". For "  a b \r", a is 2 and the
// last non-blank is at 4, giving "a b".
std::string trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    size_t a = s.find_first_not_of(blanks);
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// Casting to unsigned char keeps bytes above 127 from reaching tolower as negative values.
// Manifest keys and "[file]" are matched case-insensitively through this.
std::string lowerName(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A header value must not end its tag early, and a name or time stamp travels to the scanner as a
// text ended by CR.
void checkValue(const std::string& what, const std::string& value) {
    // Values go between tags unescaped. So a '<' or '>' could open or close a tag, and a line end
    // would cut a name short at the scanner.
    if (value.find_first_of("<>\r\n") != std::string::npos)
        refusePackage("EgretPackageBuilder.BuildExpanded",
               what + " \"" + value + "\" may not contain '<', '>' or a line end.");
}

// tag("Type", "1") gives "<Type>1</Type>" followed by CR LF.
std::string tag(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">" + kCrLf;
}

// Paths are split by the platform's rules, so a Windows manifest may use backslashes and drive letters.
std::string fileNameOf(const std::string& path) { return Utf8FromPath(PathFromUtf8(path).filename()); }

// A source path as given when it is rooted, else relative to the manifest's folder.
std::string sourceFor(const std::string& manifestPath, const std::string& sourcePath) {
    std::filesystem::path source = PathFromUtf8(sourcePath);
    // A path with a root directory is kept exactly as written.
    if (source.has_root_directory()) return sourcePath;
    return Utf8FromPath(PathFromUtf8(manifestPath).parent_path() / source);
}

Bytes readSource(const std::string& path, const std::string& source) {
    // Anything but an ordinary file at the path is reported as not found before any open is tried.
    if (!OrdinaryFileExists(path)) raiseFileNotFound(path, source);
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) raise(75, source, "Path/File access error: cannot read " + path + ".");
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Holds one [file] section while its lines are read. The has flags tell a setting that was left
// out from one that was given empty. line is where the section began, for error texts.
struct PendingFile {
    EgretPackageEntry entry;
    std::string sourcePath;
    bool hasName = false, hasTime = false, hasType = false;
    int line = 0;
};

}  // namespace

EgretPackageManifest EgretPackageBuilder::ReadManifest(const std::string& manifestPath) {
    const std::string source = "EgretPackageBuilder.ReadManifest";
    if (!OrdinaryFileExists(manifestPath)) raiseFileNotFound(manifestPath, source);
    std::ifstream in(PathFromUtf8(manifestPath));
    EgretPackageManifest m;
    std::vector<PendingFile> pending;
    std::string raw;
    int lineNo = 0;
    // Builds the "path line N: " prefix of each parse error from the current line number.
    auto where = [&] { return manifestPath + " line " + std::to_string(lineNo) + ": "; };
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        // "[file]" starts a new section. Every later setting, up to the next "[file]", belongs to
        // it.
        if (lowerName(line) == "[file]") {
            pending.push_back(PendingFile{});
            pending.back().line = lineNo;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos) refusePackage(source, where() + "expected Name=Value or [file].");
        std::string key = lowerName(trim(line.substr(0, eq)));
        std::string value = trim(line.substr(eq + 1));
        // Settings before the first [file] belong to the package. An unknown key there stops the
        // read.
        if (pending.empty()) {
            if (key == "softwarenumber") m.softwareNumber = value;
            else if (key == "idnumber") m.idNumber = value;
            else if (key == "softwarename") m.softwareName = value;
            else refusePackage(source, where() + "unknown setting \"" + key + "\" before the first [file].");
            continue;
        }
        PendingFile& f = pending.back();
        if (key == "source") {
            f.sourcePath = value;
        } else if (key == "name") {
            f.entry.name = value;
            f.hasName = true;
        } else if (key == "filetime") {
            f.entry.fileTime = value;
            f.hasTime = true;
        } else if (key == "type") {
            // Only one or two digits are accepted, so stoi can neither throw nor overflow. Values
            // 7 to 99 pass here and are refused by BuildExpanded's range check.
            if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos)
                refusePackage(source, where() + "Type must be a number from 0 to 6.");
            f.entry.type = static_cast<int16_t>(std::stoi(value));
            f.hasType = true;
        } else {
            refusePackage(source, where() + "unknown file setting \"" + key + "\".");
        }
    }
    // Sections are checked and their sources read only after the whole manifest has parsed. So a
    // syntax error anywhere stops the read before any source file is opened.
    for (auto& f : pending) {
        std::string at = manifestPath + " [file] at line " + std::to_string(f.line) + ": ";
        if (f.sourcePath.empty()) refusePackage(source, at + "Source is missing.");
        if (!f.hasTime) refusePackage(source, at + "FileTime is missing.");
        if (!f.hasType) refusePackage(source, at + "Type is missing.");
        std::string path = sourceFor(manifestPath, f.sourcePath);
        // The default name is the last component of Source as written. For example, "bin\app.bin"
        // on Windows gives "app.bin".
        if (!f.hasName) f.entry.name = fileNameOf(f.sourcePath);
        f.entry.contents = readSource(path, source);
        m.files.push_back(std::move(f.entry));
    }
    return m;
}

Bytes EgretPackageBuilder::BuildExpanded(const EgretPackageManifest& manifest) {
    const std::string source = "EgretPackageBuilder.BuildExpanded";
    // An empty file list is refused; the package values are then checked before any header text is
    // built.
    if (manifest.files.empty()) refusePackage(source, "A package needs at least one file.");
    checkValue("SoftwareNumber", manifest.softwareNumber);
    checkValue("IDNumber", manifest.idNumber);
    checkValue("SoftwareName", manifest.softwareName);

    std::string header = std::string("<FlashFile>") + kCrLf + tag("SoftwareNumber", manifest.softwareNumber) +
                         tag("IDNumber", manifest.idNumber) + tag("SoftwareName", manifest.softwareName);
    // Each file's Start is its offset from the first byte after the header. Files of 100 and 50
    // bytes get Start 0 and 100.
    int64_t start = 0;
    for (size_t i = 0; i < manifest.files.size(); ++i) {
        const auto& f = manifest.files[i];
        std::string which = "File " + std::to_string(i + 1) + " (" + f.name + ")";
        checkValue("The name of file " + std::to_string(i + 1), f.name);
        checkValue("The time stamp of file " + std::to_string(i + 1), f.fileTime);
        // Types 0 and 1 are stored by name, so only types 2 to 6 may go without one.
        if (f.name.empty() && f.type <= 1) refusePackage(source, which + " needs a name: data and program files are stored by name.");
        if (f.type < 0 || f.type > 6) refusePackage(source, which + " has type " + std::to_string(f.type) + "; types run from 0 to 6.");
        if (f.contents.empty()) refusePackage(source, which + " is empty; the scanner cannot store an empty file.");
        // Start plus length must stay within a signed 32-bit number. The sum is taken in 64 bits
        // so the check itself cannot overflow.
        if (start + static_cast<int64_t>(f.contents.size()) > INT32_MAX) refusePackage(source, "The package is larger than 2 GiB.");
        header += std::string("<File>") + kCrLf + tag("Name", f.name) + tag("FileTime", f.fileTime) +
                  tag("Type", std::to_string(f.type)) + tag("Length", std::to_string(f.contents.size())) +
                  tag("Start", std::to_string(start)) + tag("CRC32", GetCRC32(f.contents)) + "</File>" + kCrLf;
        start += static_cast<int64_t>(f.contents.size());
    }
    header += kHeaderEnd + kCrLf;

    // The header text, ending in CR LF, is copied byte for byte, and the files follow in manifest
    // order with nothing between them.
    Bytes out(header.begin(), header.end());
    for (const auto& f : manifest.files) out.insert(out.end(), f.contents.begin(), f.contents.end());

    // The reader takes the last end tag in the steps it has read; file bytes that repeat the tag in
    // those steps would move the header's end.
    size_t tagPos = header.rfind(kHeaderEnd);
    // Rounds the end of the header's tag up to a whole reader step. A tag ending at byte 1500
    // gives readTo 2048, so bytes up to 2048 are searched. The package is refused when the last
    // end tag in that span is not the header's own.
    size_t readTo = std::min(out.size(), (tagPos + kHeaderEnd.size() + kReaderStep - 1) / kReaderStep * kReaderStep);
    std::string seen(out.begin(), out.begin() + static_cast<long>(readTo));
    if (seen.rfind(kHeaderEnd) != tagPos)
        refusePackage(source, "The bytes right after the header contain the text " + kHeaderEnd +
                           ", which the package reader would take for the header's end. Put another file first.");
    return out;
}

// Window bits of 16 + MAX_WBITS make zlib write a gzip wrapper. The output is sized by
// deflateBound, so a single Z_FINISH call can finish the stream. Any other result than
// Z_STREAM_END is reported as error 7.
Bytes EgretPackageBuilder::Compress(const Bytes& data) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        raise(7, "EgretPackageBuilder.Compress", "Out of memory");
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    // Cut down to the bytes deflate wrote before the stream's memory is freed.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) raise(7, "EgretPackageBuilder.Compress", "Out of memory");
    return out;
}

void EgretPackageBuilder::WritePackage(const EgretPackageManifest& manifest, const std::string& outPath) {
    const std::string source = "EgretPackageBuilder.WritePackage";
    // Builds and compresses in memory first, so a refused manifest stops before any part file is
    // made.
    Bytes packed = Compress(BuildExpanded(manifest));
    std::string folder = Utf8FromPath(PathFromUtf8(outPath).parent_path());
    // The part file is hidden beside the package: ".NAME.XXXXXX". Appended, not "." + name: GCC 12's
    // optimiser reports a false overlap (-Wrestrict) for a literal in front of a temporary string.
    std::string hidden(1, '.');
    hidden.append(fileNameOf(outPath)).push_back('.');
    // The part file lives in the package's own folder, or "." for a bare file name, so the rename
    // below does not cross folders.
    TempFile part(folder.empty() ? "." : folder, hidden, source);
    {
        std::ofstream out(PathFromUtf8(part.path()), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
        // Closing before the check makes a failed final flush count as a failed write.
        out.close();
        if (!out) raise(75, source, "Path/File access error: cannot write " + part.path() + ".");
    }
    std::error_code ec;
    // A failure here leaves ec set only until the rename, which clears it on success. So only the
    // rename's outcome decides the error below.
    std::filesystem::permissions(PathFromUtf8(part.path()),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                 ec);
    // std::rename will not replace a file on Windows; the library's rename does, on both platforms.
    std::filesystem::rename(PathFromUtf8(part.path()), PathFromUtf8(outPath), ec);
    if (ec) raise(75, source, "Path/File access error: cannot write " + outPath + " (" + ec.message() + ").");
}

// Reads the manifest and its sources completely before anything is built or written.
void EgretPackageBuilder::WritePackageFromManifest(const std::string& manifestPath, const std::string& outPath) {
    WritePackage(ReadManifest(manifestPath), outPath);
}

}  // namespace vantor
