// The paged object file (Intel HEX in 32 KiB pages). The first input byte: bit 0 asks for the saved
// page copies, bit 3 for the lines' checksums to be repaired first.
#include "FuzzTarget.h"
#include "Repair.h"
#include "files/clsObjFile.h"

VANTOR_FUZZ_TARGET(ObjFile) {
    using namespace vantor;
    using namespace vantor::fuzz;
    if (size < 1) return;
    const bool save = (data[0] & 1) != 0;
    Scratch& scratch = Scratch::instance();
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 8) text = repairIntelHexChecksums(text);
    const std::string path = scratch.write("fw.obj", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ProgressGuard progress;
    clsObjFile file;
    file.setFileEventProxy(progress.proxy());
    std::vector<std::string> allowed{"fw.obj"};
    for (int p = 0; p <= clsObjFile::kInfoPage; ++p) allowed.push_back("fw_" + std::to_string(p) + ".bin");
    std::sort(allowed.begin(), allowed.end());
    try {
        file.Verify(path, save);
    } catch (const Error&) {
        scratch.requireOnly(allowed, {});
        throw;
    }

    // FileSize counts the main pages, and every byte it counts can be read.
    const int32_t lastPage = file.GetPageCount();
    require(lastPage >= 0 && lastPage <= clsObjFile::kInfoPage,
            "last page " + std::to_string(lastPage) + " is not in the image");
    require(file.FileSize() == (lastPage + 1) * clsObjFile::kPageSize, "FileSize is not (pages) x 32768");
    file.GetByte(lastPage, clsObjFile::kPageSize - 1);
    requireRaises(kSubscriptOutOfRange, [&] { file.GetByte(clsObjFile::kInfoPage + 1, 0); }, "GetByte(page 9)");
    require(file.BaseNumber().size() == 5, "base number is not 5 characters");
    require(progress.reports() >= 2 && progress.last() == 100.0f, "verify progress does not end at 100");
    scratch.requireOnly(allowed, {});
}
