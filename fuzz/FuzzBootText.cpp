// The boot-loader image as hexadecimal text.
#include "FuzzTarget.h"
#include "files/clsBootFile.h"

VANTOR_FUZZ_TARGET(BootText) {
    using namespace vantor;
    using namespace vantor::fuzz;
    // The raw input is passed straight to Verify as text; any refusal raises a vantor::Error and
    // ends the run.
    const std::string text(reinterpret_cast<const char*>(data), size);
    clsBootFile boot;
    boot.Verify(text, false);

    // Two digits a byte; FileSize is the last index.
    require(size % 2 == 0 && size >= 2, "an odd or empty text was accepted");
    // Two digits make a byte, so "0A1B" holds 2 bytes and FileSize is 1, the last index.
    require(boot.FileSize() == static_cast<int32_t>(size / 2) - 1, "FileSize is not the last index");
    for (size_t i = 0; i < size / 2; ++i) {
        // Each digit pair is read as base 16, e.g. "1B" gives 27, and must match the byte at index
        // i.
        const uint8_t expected = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
        require(boot.GetByte(static_cast<int32_t>(i)) == expected, "byte " + std::to_string(i) + " misread");
    }
    // The index one past FileSize must raise kSubscriptOutOfRange.
    requireRaises(kSubscriptOutOfRange, [&] { boot.GetByte(boot.FileSize() + 1); }, "GetByte(FileSize + 1)");
}
