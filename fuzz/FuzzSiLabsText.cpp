// The SiLabs coprocessor's hexadecimal text file. The first input byte: bit 0 asks for the saved
// image copy.
#include "FuzzTarget.h"
#include "silabs/QuvexSiLabs.h"

VANTOR_FUZZ_TARGET(SiLabsText) {
    using namespace vantor;
    using namespace vantor::fuzz;
    if (size < 1) return;
    // Bit 0 of the first byte selects saving; the bytes after it are the file.
    const bool save = (data[0] & 1) != 0;
    Scratch& scratch = Scratch::instance();
    const std::string path = scratch.write("co.hex", data + 1, size - 1);
    QuvexSiLabs control;
    // Saved copies go to the scratch folder, so requireOnly sees them.
    control.setOutputFolder(scratch.folder());
    try {
        // A refusal must raise; returning false instead counts as a broken promise.
        require(control.VerifyFileEx2(path, true, "", save), "a load returned False");
    } catch (const Error&) {
        // After a refusal, no image may remain and only the input file may be in the folder. The
        // rethrow lets runOne count the input as refused.
        require(control.FileSize() == 0, "a refused file left an image behind");
        scratch.requireOnly({"co.hex"}, {});
        throw;
    }

    // FileSize is a byte count and the bytes are numbered from 1.
    const int32_t n = control.FileSize();
    require(n >= 0, "negative FileSize");
    // Bytes are numbered 1 to n, so with n = 3 indexes 1 to 3 read, while 0 and 4 must raise.
    if (n > 0) control.GetByte(n);
    requireRaises(kSubscriptOutOfRange, [&] { control.GetByte(0); }, "GetByte(0)");
    requireRaises(kSubscriptOutOfRange, [&] { control.GetByte(n + 1); }, "GetByte(FileSize + 1)");
    if (save) {
        // The saved file is compared byte by byte: saved[i-1] against GetByte(i).
        Bytes saved = readWholeFile(scratch.path(QuvexSiLabs::kSavedImageName));
        require(saved.size() == static_cast<size_t>(n), "the saved copy differs in size");
        for (int32_t i = 1; i <= n; ++i)
            require(saved[static_cast<size_t>(i - 1)] == control.GetByte(i), "the saved copy differs");
        // With saving, the saved image may stay beside the input. The empty keep list then clears
        // the folder for the next input.
        scratch.requireOnly({"FlashFile.bin", "co.hex"}, {});
    } else {
        scratch.requireOnly({"co.hex"}, {});
    }
}
