#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Bytes.h"

namespace vantor {

// The bytes of files that were read once (and checked, under a trust policy) before their loader parses
// them. Every loader takes its file's bytes through Load, never by opening the path itself. While a
// Pin lives on this thread, a file class asked for one of its paths takes the pinned bytes instead
// of opening the path again, and a loader looking for a file beside the firmware (the Kestrel table)
// finds only what was pinned: what is parsed and sent is what was checked, whatever happens to the
// folder meanwhile.
class CheckedContent {
public:
    class Pin {
    public:
        Pin();
        ~Pin();
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;
        // `content` must outlive the pin.
        void add(const std::string& path, const Bytes& content);
        // A file that was not there when it was to be read: a loader asked for it finds none, even
        // when one has appeared since.
        void addMissing(const std::string& path);

        const std::vector<std::pair<std::string, const Bytes*>>& files() const { return files_; }

    private:
        friend class CheckedContent;
        std::vector<std::pair<std::string, const Bytes*>> files_;
        Pin* outer_;
    };

    // The bytes a loader parses for `path`: the pinned ones, or else the whole file read once through
    // one handle into `holder` (a regular file of at most TrustPolicy::kMaxCheckedFileBytes; a pipe,
    // device or folder at the path is refused with kNotChecked and never waited on). `missing` raises
    // the loader's own error for a file that is not there or was pinned as missing.
    static const Bytes& Load(const std::string& path, Bytes& holder, const std::string& source,
                             const std::function<void()>& missing);
    // A file to be parsed, read once through one handle into `content`: false when nothing is there.
    // A file this process may not read, or cannot read, fails with the platform's error (70, 75); a
    // pipe, device or folder, or a file larger than TrustPolicy::kMaxCheckedFileBytes, is refused with
    // kNotChecked before a byte is read, and never waited on.
    static bool ReadOnce(const std::string& path, Bytes& content, const std::string& source);
    // The pinned bytes of `path` on this thread, or nullptr (also for a file pinned as missing).
    static const Bytes* Find(const std::string& path);
    // Whether a loader may take `path` for an existing file: pinned, or, when nothing is pinned on
    // this thread, an ordinary file there.
    static bool Exists(const std::string& path);
};

}  // namespace vantor
