// The packaged flash file: a directory of 32 (start, length) pairs, then the entries (entry 1 a
// table, the others S-record text). The first input byte: bit 0 asks for the saved entry images,
// bit 3 for the S-record lines' checksums to be repaired first.
#include <cstdlib>

#include "FuzzTarget.h"
#include "Repair.h"
#include "files/clsMotFile.h"
#include "files/clsQuvFile.h"

namespace {

// The entries' temporary files go to $TMPDIR; for the run it is the scratch folder, so a file
// left behind is seen.
class TempFolderScope {
public:
    explicit TempFolderScope(const std::string& folder) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempFolderScope() {
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace

VANTOR_FUZZ_TARGET(QuvFile) {
    using namespace vantor;
    using namespace vantor::fuzz;
    if (size < 1) return;
    const bool save = (data[0] & 1) != 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 8) && bytes.size() > 256) bytes = bytes.substr(0, 256) + repairSRecordChecksums(bytes.substr(256));
    // The only owner of a package serves KestrelBluetooth.
    module().gScannerModel = 8;

    Scratch& scratch = Scratch::instance();
    const std::string path = scratch.write("pkg.quv", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::vector<std::string> allowed{"pkg.quv"};
    for (int i = 0; i < clsQuvFile::kEntries; ++i) allowed.push_back("FlashFile-File" + std::to_string(i) + ".bin");
    ProgressGuard progress;
    clsQuvFile package;
    package.setFileEventProxy(progress.proxy());
    package.setOutputFolder(scratch.folder());
    {
        TempFolderScope temp(scratch.folder());
        try {
            package.Verify(path, save);
        } catch (const Error&) {
            scratch.requireOnly(allowed, {});
            throw;
        }
    }

    // FileSize counts the image bytes of every present entry; the saved images are those images.
    int64_t total = 0;
    for (int i = 0; i < clsQuvFile::kEntries; ++i) {
        auto entry = package.Files(i);
        if (!entry) continue;
        total += static_cast<int64_t>(entry->FileSize()) + 1;
        if (save && i != 1) {
            auto mot = fileAs<clsMotFile>(entry);
            require(readWholeFile(scratch.path("FlashFile-File" + std::to_string(i) + ".bin")) == mot->image(),
                    "the saved image of entry " + std::to_string(i) + " differs");
        }
    }
    require(package.FileSize() == total, "FileSize is not the sum of the entries' byte counts");
    requireRaises(kSubscriptOutOfRange, [&] { package.Files(clsQuvFile::kEntries); }, "Files(32)");
    try {
        const std::string id = package.Id();
        require(id.empty() || id.size() == 4, "id is not 4 characters");
    } catch (const Error& e) {
        // An entry 3 too short to hold the id byte.
        require(e.number == kSubscriptOutOfRange, "Id raised " + std::to_string(e.number));
    }
    scratch.requireOnly(allowed, {});
}
