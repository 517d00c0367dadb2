/*
 * Locates and reads the files the program loads. The folder comes from an explicit setting, else
 * an environment variable, else a default found from the module's folder; numbered text resources
 * and the default boot file are looked up inside it. LoadResString returns a resource with all
 * whitespace removed. The file readers return a file's bytes or their upper-case hex text, up to a
 * size limit set by the trust policy.
 */
#include "control/BootImageStore.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Error.h"
#include "platform/ModuleFolder.h"
#include "platform/RegularFile.h"
#include "trust/TrustPolicy.h"
#include "platform/Utf8Path.h"

namespace vantor {

namespace {
const char* kLoadResStringSource = "BootImageStore.LoadResString";

}  // namespace

std::string BootImageStore::folder() const {
    if (!folderSetting_.empty()) return folderSetting_;
    if (std::string env = EnvironmentUtf8(kEnvironmentVariable); !env.empty()) return env;
    return DefaultFolder(ModuleFolder());
}

std::string BootImageStore::DefaultFolder(const std::string& moduleFolder) {
    namespace fs = std::filesystem;
    // With no module folder known, the relative name "resources" is used.
    if (moduleFolder.empty()) return "resources";
    fs::path installed = PathFromUtf8(moduleFolder).parent_path() / "share" / "vantor" / "resources";
    fs::path beside = PathFromUtf8(moduleFolder) / "resources";
    std::error_code ec;
    // The installed share/vantor/resources folder is preferred. The resources folder beside the
    // module is used only when the installed one is missing and the one beside the module exists.
    if (!fs::is_directory(installed, ec) && fs::is_directory(beside, ec)) return Utf8FromPath(beside);
    return Utf8FromPath(installed.lexically_normal());
}

std::string BootImageStore::resourcePath(int number) const {
    // Resource 12 is the file "12.txt" in the folder.
    return Utf8FromPath(PathFromUtf8(folder()) / (std::to_string(number) + ".txt"));
}

std::string BootImageStore::DefaultBootFile() const {
    return Utf8FromPath(PathFromUtf8(folder()) / kDefaultBootFileName);
}

std::string BootImageStore::LoadResString(int number) const {
    std::string path = resourcePath(number);
    // Checking for a regular file first keeps a folder or device with that name from being opened.
    if (!IsRegularFileAt(path)) raiseResourceNotFound(number, folder(), kLoadResStringSource);
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) raiseResourceNotFound(number, folder(), kLoadResStringSource);
    std::string text;
    for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it)
        if (!std::isspace(static_cast<unsigned char>(*it))) text += *it;
    // bad() catches a read that failed partway through the file.
    if (in.bad()) raiseResourceNotFound(number, folder(), kLoadResStringSource);
    return text;
}

bool BootImageStore::ReadFileAsHex(const std::string& strFile, std::string& hexText) {
    Bytes content;
    if (!ReadFileBytes(strFile, content)) return false;
    hexText = AsHex(content);
    return true;
}

bool BootImageStore::ReadFileBytes(const std::string& strFile, Bytes& content) {
    // Read once through one handle: a folder, a pipe or a device there is no file (and is never
    // waited on), and nothing larger than any firmware is taken.
    RegularFileRead file = ReadRegularFile(strFile, TrustPolicy::kMaxCheckedFileBytes);
    if (!file.read()) return false;
    content = std::move(file.bytes);
    return true;
}

std::string BootImageStore::AsHex(const Bytes& content) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hexText;
    hexText.reserve(2 * content.size());
    for (uint8_t b : content) {
        // The high nibble comes first, so byte 0x3C gives "3C".
        hexText += kDigits[b >> 4];
        hexText += kDigits[b & 0x0F];
    }
    return hexText;
}

}  // namespace vantor
