#pragma once
#include <string>
#include <utility>

#include "platform/Bytes.h"

namespace vantor {

// The boot-loader images that the control carries, by resource number (101 to 107), each a text file
// "<number>.txt" of hexadecimal digits in the resources folder. The same folder stands for the folder
// of the control's own module file, so the boot file "\boot4814u.bin" is "boot4814u.bin" there.
//
// Which folder: the setting (setFolder) when not empty, else the environment variable
// VANTOR_RESOURCES when set and not empty, else a folder found from where the library's own module
// file lies (DefaultFolder), so an installed or moved copy finds its images without being told.
class BootImageStore {
public:
    static constexpr const char* kEnvironmentVariable = "VANTOR_RESOURCES";
    static constexpr const char* kDefaultBootFileName = "boot4814u.bin";

    void setFolder(std::string folder) { folderSetting_ = std::move(folder); }
    const std::string& folderSetting() const { return folderSetting_; }

    // The folder in force now.
    std::string folder() const;
    // Where the text of a resource lives.
    std::string resourcePath(int number) const;
    // The boot file that stands for "\boot4814u.bin" beside the module.
    std::string DefaultBootFile() const;

    // The folder in force when nobody names one, seen from the folder of the module that holds the
    // library: <prefix>/share/vantor/resources when the module lies in <prefix>/bin or <prefix>/lib,
    // else a resources folder beside the module (a build tree links its sources' folder there). When
    // neither exists, the installed place, so a missing image is reported where it belongs.
    static std::string DefaultFolder(const std::string& moduleFolder);

    // The hexadecimal text of a resource, with any white space (line breaks) taken out. A resource
    // that is not there is error 326 naming the number and the folder.
    std::string LoadResString(int number) const;

    // A whole file as upper-case hexadecimal text, two digits a byte. False for an empty name or a
    // file that cannot be opened or read; the text is then not to be used.
    static bool ReadFileAsHex(const std::string& strFile, std::string& hexText);
    // The same file's bytes, and bytes as that text: a file checked before it is sent is read once.
    static bool ReadFileBytes(const std::string& strFile, Bytes& content);
    static std::string AsHex(const Bytes& content);

private:
    std::string folderSetting_;
};

}  // namespace vantor
