#pragma once
#include <string>

namespace vantor {

// The system's folder for temporary files: $TMPDIR when it names an existing folder, else /tmp.
std::string SystemTempFolder();

// A fresh, unique, empty file made with mkstemp (readable and writable by its owner only) in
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
