#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Bytes.h"

namespace vantor::testing {

// A private folder for one test's files, removed with everything in it when the test ends.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantor-test-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        path_ = buf.data();
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string path(const std::string& name) const { return path_ + "/" + name; }

    std::string write(const std::string& name, const Bytes& data) const {
        std::string p = path(name);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        return p;
    }
    std::string write(const std::string& name, const std::string& text) const { return write(name, toBytes(text)); }

    static Bytes read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Names of the entries in a folder of this scratch dir ("" = the dir itself).
    std::vector<std::string> list(const std::string& sub = "") const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(sub.empty() ? path_ : path(sub)))
            names.push_back(e.path().filename().string());
        return names;
    }

private:
    std::string path_;
};

// Runs a shell command built only from paths this test made; true when it exits 0.
inline bool runTool(const std::string& command) { return std::system(command.c_str()) == 0; }

// Compresses `data` with the gzip tool, independent of the code under test.
inline std::string gzipWithTool(const ScratchDir& dir, const std::string& name, const Bytes& data) {
    std::string plain = dir.write(name + ".plain", data);
    std::string packed = dir.path(name);
    if (!runTool("gzip -c -n '" + plain + "' > '" + packed + "'")) throw std::runtime_error("gzip failed");
    std::filesystem::remove(plain);
    return packed;
}

}  // namespace vantor::testing
