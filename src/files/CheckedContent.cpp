#include "files/CheckedContent.h"

#include "comm/modCommonStuff.h"

namespace vantor {

namespace {
thread_local CheckedContent::Pin* current = nullptr;
}  // namespace

CheckedContent::Pin::Pin() : outer_(current) { current = this; }

CheckedContent::Pin::~Pin() { current = outer_; }

void CheckedContent::Pin::add(const std::string& path, const Bytes& content) { files_.emplace_back(path, &content); }

const Bytes* CheckedContent::Find(const std::string& path) {
    if (!current) return nullptr;
    for (const auto& [pinned, content] : current->files_)
        if (pinned == path) return content;
    return nullptr;
}

bool CheckedContent::Exists(const std::string& path) {
    if (current) return Find(path) != nullptr;
    return OrdinaryFileExists(path);
}

}  // namespace vantor
