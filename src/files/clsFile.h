#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace vantor {

class clsEventProxy;

// A loaded firmware file. Members are declared in the interface's slot order.
class clsFile {
public:
    virtual ~clsFile() = default;
    virtual std::string BaseNumber() { return ""; }
    virtual std::string Id() { return ""; }
    virtual int32_t FileSize() { return 0; }
    virtual std::string Name() { return ""; }
    // Loads and checks strFile and builds the image; the flag is a per-format option.
    virtual void Verify(const std::string& strFile, bool VerifyFile) {
        (void)strFile;
        (void)VerifyFile;
    }
    virtual void setFileEventProxy(std::shared_ptr<clsEventProxy> proxy) { (void)proxy; }
};

// "Take the file as a clsMotFile": error 13 when it is another format or missing.
template <typename T>
std::shared_ptr<T> fileAs(const std::shared_ptr<clsFile>& file);

}  // namespace vantor

#include "platform/Error.h"

template <typename T>
std::shared_ptr<T> vantor::fileAs(const std::shared_ptr<clsFile>& file) {
    auto typed = std::dynamic_pointer_cast<T>(file);
    if (!typed) raiseTypeMismatch();
    return typed;
}
