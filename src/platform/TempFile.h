#pragma once
#include <string>

namespace vantor {

// The system's folder for temporary files: $TMPDIR when it names an existing folder, else /tmp
// (on Windows: GetTempPath, that is %TMP%, %TEMP% or the user's profile folder).
std::string SystemTempFolder();

// A fresh folder of the owner's only (mkdtemp, or an owner-only folder on Windows) in the system's
// temporary folder, its name starting with `prefix`; "" when none can be made. The caller removes it.
std::string MakeTempFolder(const std::string& prefix);

// A fresh, unique, empty file (mkstemp, or an owner-only file created exclusively on Windows) in
// `folder`, or in the system's temporary folder when `folder` is empty. The file is removed when the
// object goes, on every path out of the code that made it. A folder that does not exist or cannot
// be written raises error 75 naming the folder.
class TempFile {
public:
    TempFile(const std::string& folder, const std::string& prefix, const std::string& source);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace vantor
