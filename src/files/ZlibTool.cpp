/*
 * Expands one or more gzip members from package bytes into an output file, 64 KiB at a time.
 * Expand takes the bytes from InputBytes or loads InputFile once. It feeds them through one
 * Inflater that is reset after each member, writes each block of output as it appears, and reports
 * progress through report. Format failures raise 4007, write failures 75, memory failures 7, and a
 * missing input goes through raiseFileNotFound. After a failure the output file holds what was
 * written so far.
 */
#include "files/ZlibTool.h"
#include "platform/FilePtr.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "comm/modCommonStuff.h"
#include "files/CheckedContent.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/Utf8Path.h"

namespace vantor {

namespace {

const char* kExpandSource = "ZlibTool.Expand";
// One code covers every format failure here: input that is not gzip, or is damaged, cut short,
// empty or too large.
constexpr int kFormatError = 4007;
constexpr size_t kChunk = 64 * 1024;

// Owns the inflate state so that every path out releases it.
class Inflater {
public:
    // A failed set-up of the zlib state raises 7; the destructor ends the state on every way out
    // of Expand.
    Inflater() {
        // 16 + 15: gzip wrapper only, the largest window.
        if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) raise(7, kExpandSource, "Out of memory");
    }
    ~Inflater() { inflateEnd(&z); }
    z_stream z{};
};

// Whole mebibytes where the limit is one, as the setting is usually given.
std::string sizeText(uint64_t bytes) {
    // A limit that is a whole number of 2^20 bytes prints as mebibytes: 67108864 gives "64 MiB",
    // while 1000000 gives "1000000 bytes".
    if (bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

[[noreturn]] void raiseDamaged(const std::string& path, const std::string& why) {
    raise(kFormatError, kExpandSource,
          "The package file " + path + " is damaged (" + why + "). Get a fresh copy of the package.");
}

}  // namespace

// Passes a percentage on only when it differs from the last one passed, so the repeated calls in
// Expand do not send the same value twice; Progress may be empty.
void ZlibTool::report(int16_t percent) {
    if (percent == lastReported_) return;
    lastReported_ = percent;
    if (Progress) Progress(percent);
}

void ZlibTool::Expand() {
    // The package is read once, whole (or was, and handed over), and expanded from those bytes.
    auto missing = [&] { raiseFileNotFound(InputFile, kExpandSource); };
    // Without handed-over bytes, a hidden input file is reported as missing, like one that does
    // not exist.
    if (!InputBytes && HiddenFileName(InputFile)) missing();
    Bytes held;
    const Bytes& input = InputBytes ? *InputBytes : CheckedContent::Load(InputFile, held, kExpandSource, missing);
    const long total = static_cast<long>(input.size());
    size_t memoryRead = 0;
    FilePtr out(OpenUtf8File(OutputFile, "wb"));
    if (!out)
        raise(75, kExpandSource,
              "Path/File access error: cannot write " + OutputFile + " (" + std::strerror(errno) + ").");

    // Reset so that a second Expand on the same object reports 0 again.
    lastReported_ = -1;
    report(0);
    Inflater inf;
    std::vector<unsigned char> inBuf(kChunk), outBuf(kChunk);
    long consumed = 0;
    uint64_t expanded = 0;
    bool inStream = false;  // inside a gzip member whose end has not been seen yet
    bool sawMember = false;
    size_t avail = 0;
    for (;;) {
        // Input is refilled only once inflate has taken every byte of the previous block; an
        // exhausted input ends the loop, and the member state is judged after it.
        if (avail == 0) {
            avail = std::min(inBuf.size(), input.size() - memoryRead);
            if (avail) std::memcpy(inBuf.data(), input.data() + memoryRead, avail);
            memoryRead += avail;
            if (avail == 0) break;
            inf.z.next_in = inBuf.data();
            inf.z.avail_in = static_cast<uInt>(avail);
            consumed += static_cast<long>(avail);
        }
        if (!inStream) {
            // A new member must start with the gzip signature; anything else after a finished member
            // is not part of the package.
            if (inf.z.avail_in >= 1 && inf.z.next_in[0] != 0x1F) {
                if (!sawMember) raise(kFormatError, kExpandSource, "The file " + InputFile + " is not a compressed package.");
                raiseDamaged(InputFile, "unexpected data after the end of the compressed stream");
            }
            inStream = true;
        }
        inf.z.next_out = outBuf.data();
        inf.z.avail_out = static_cast<uInt>(outBuf.size());
        int rc = inflate(&inf.z, Z_NO_FLUSH);
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) {
            if (!sawMember && inf.z.msg && std::strcmp(inf.z.msg, "incorrect header check") == 0)
                raise(kFormatError, kExpandSource, "The file " + InputFile + " is not a compressed package.");
            raiseDamaged(InputFile, inf.z.msg ? inf.z.msg : "invalid compressed data");
        }
        if (rc == Z_MEM_ERROR) raise(7, kExpandSource, "Out of memory");
        size_t produced = outBuf.size() - inf.z.avail_out;
        expanded += produced;
        // The running total over all members is checked before the block is written, so the output
        // never holds more than MaxOutputBytes.
        if (expanded > MaxOutputBytes)
            raise(kFormatError, kExpandSource,
                  "The package file " + InputFile + " expands to more than " + sizeText(MaxOutputBytes) +
                      ", the most a package may hold; it is damaged or is not a firmware package.");
        if (produced && std::fwrite(outBuf.data(), 1, produced, out.get()) != produced)
            raise(75, kExpandSource,
                  "Path/File access error: cannot write the expanded package to " + OutputFile + " (" +
                      std::strerror(errno) + ").");
        // At the end of a member the state is reset, and any input left in the block is read as
        // the start of another member, so concatenated members expand one after another into the
        // same output.
        if (rc == Z_STREAM_END) {
            inStream = false;
            sawMember = true;
            inflateReset(&inf.z);
        }
        avail = inf.z.avail_in;
        // Progress and event handling run only when the block is used up or inflate made no
        // output. Bytes taken are those handed over less those inflate still holds: with 200000 in
        // all, 131072 handed over and 1072 unread, it reports 130000 * 100 / 200000 = 65.
        if (avail == 0 || produced == 0) {
            long left = consumed - static_cast<long>(inf.z.avail_in);
            report(static_cast<int16_t>(total > 0 ? left * 100 / total : 100));
            host().doEvents();
        }
    }
    // This case means the input had no bytes at all, since a first byte either opens a member or
    // is refused above.
    if (!sawMember && !inStream)
        raise(kFormatError, kExpandSource, "The file " + InputFile + " is empty; it is not a compressed package.");
    // A member still open when the input runs out means the compressed data was cut short.
    if (inStream)
        raise(kFormatError, kExpandSource,
              "The package file " + InputFile +
                  " is incomplete: its compressed data ends early. Get a fresh copy of the package.");
    // Flushing brings out write errors that the buffered fwrite calls did not report, before 100
    // is announced.
    if (std::fflush(out.get()) != 0)
        raise(75, kExpandSource,
              "Path/File access error: cannot write the expanded package to " + OutputFile + " (" +
                  std::strerror(errno) + ").");
    report(100);
}

}  // namespace vantor
