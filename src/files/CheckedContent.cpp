#include "files/CheckedContent.h"

#include "comm/modCommonStuff.h"
#include "platform/Error.h"
#include "platform/RegularFile.h"
#include "trust/TrustPolicy.h"

namespace vantor {

namespace {
thread_local CheckedContent::Pin* current = nullptr;
}  // namespace

CheckedContent::Pin::Pin() : outer_(current) { current = this; }

CheckedContent::Pin::~Pin() { current = outer_; }

void CheckedContent::Pin::add(const std::string& path, const Bytes& content) { files_.emplace_back(path, &content); }

void CheckedContent::Pin::addMissing(const std::string& path) { files_.emplace_back(path, nullptr); }

namespace {

// The pin's entry for `path` on this thread: its bytes, or nullptr for a file pinned as missing.
const std::pair<std::string, const Bytes*>* pinnedEntry(const std::string& path) {
    if (!current) return nullptr;
    for (const auto& entry : current->files())
        if (entry.first == path) return &entry;
    return nullptr;
}

}  // namespace

const Bytes* CheckedContent::Find(const std::string& path) {
    const auto* entry = pinnedEntry(path);
    return entry ? entry->second : nullptr;
}

const Bytes& CheckedContent::Load(const std::string& path, Bytes& holder, const std::string& source,
                                  const std::function<void()>& missing) {
    if (const auto* entry = pinnedEntry(path)) {
        if (entry->second) return *entry->second;
        missing();
        raiseFileNotFound(path, source);
    }
    if (!ReadOnce(path, holder, source)) {
        missing();
        raiseFileNotFound(path, source);
    }
    return holder;
}

bool CheckedContent::ReadOnce(const std::string& path, Bytes& content, const std::string& source) {
    RegularFileRead file = ReadRegularFile(path, TrustPolicy::kMaxCheckedFileBytes);
    if (file.outcome == RegularFileRead::Outcome::Missing) return false;
    // A file that is there but cannot be read fails with the platform's file error, as it always has;
    // anything other than a regular file of a sensible size (a pipe, a device, a folder) is refused
    // before a byte is read.
    if (file.outcome == RegularFileRead::Outcome::Denied) raise(70, source, "Permission denied: " + path);
    if (file.outcome == RegularFileRead::Outcome::Unreadable) raise(75, source, "Path/File access error: " + path + " (" + file.why + ")");
    if (!file.read()) TrustPolicy::refuseUnread(path, file, source);
    content = std::move(file.bytes);
    return true;
}

bool CheckedContent::Exists(const std::string& path) {
    if (current) return Find(path) != nullptr;
    return OrdinaryFileExists(path);
}

}  // namespace vantor
