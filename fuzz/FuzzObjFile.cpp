// The paged object file (Intel HEX in 32 KiB pages). The first input byte: bit 0 asks for the saved
// page copies, bit 3 for the lines' checksums to be repaired first.
#include "FuzzTarget.h"
#include "Repair.h"
#include "files/CheckedContent.h"
#include "files/clsObjFile.h"

namespace {

// The same text handed over as checked content, under a name that is no file: the parse must not
// open the path, and must end as the parse of the file did (the same pages and values, or the same
// refusal). `refusal` is the number the file's parse raised, 0 when it passed.
void requireSameFromCheckedContent(const std::string& text, int32_t refusal, vantor::clsObjFile* fromFile) {
    using namespace vantor;
    using namespace vantor::fuzz;
    const Bytes content(text.begin(), text.end());
    CheckedContent::Pin pin;
    const std::string path = Scratch::instance().path("checked-only.obj");
    pin.add(path, content);
    clsObjFile file;
    int32_t number = 0;
    try {
        file.Verify(path, false);
    } catch (const Error& e) {
        number = e.number;
    }
    require(number == refusal, "checked content ends with " + std::to_string(number) + ", the file with " +
                                   std::to_string(refusal));
    if (refusal || !fromFile) return;
    require(file.GetPageCount() == fromFile->GetPageCount() && file.Id() == fromFile->Id() &&
                file.BaseNumber() == fromFile->BaseNumber() && file.Name() == fromFile->Name(),
            "checked content gives other values");
    auto samePage = [&](int32_t p) {
        for (int32_t a = 0; a <= clsObjFile::kLastAddress; ++a)
            if (file.GetByte(p, a) != fromFile->GetByte(p, a)) return false;
        return true;
    };
    for (int32_t p = 0; p <= file.GetPageCount(); ++p) require(samePage(p), "checked content gives other pages");
    require(samePage(clsObjFile::kInfoPage), "checked content gives another information page");
}

}  // namespace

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
    } catch (const Error& e) {
        scratch.requireOnly(allowed, {});
        requireSameFromCheckedContent(text, e.number, nullptr);
        throw;
    }
    requireSameFromCheckedContent(text, 0, &file);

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
