// Under the trust policy every file class parses the bytes that were checked, pinned for its path,
// and never opens the path again: here the path holds other bytes (or nothing) while the pinned ones
// are parsed, for each format a family sends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/CheckedContent.h"
#include "files/EgretPackageBuilder.h"
#include "files/PackageBuilder.h"
#include "files/clsBinFile.h"
#include "files/clsEgretFile.h"
#include "files/clsMotFile.h"
#include "files/clsQuvFile.h"
#include "files/clsTabFile.h"
#include "platform/Error.h"
#include "platform/ModuleState.h"
#include "support/SRecordWriter.h"
#include "support/ScratchDir.h"

namespace vantor::testing {
namespace {

Bytes image(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 13 + seed);
    for (size_t i = 0; i < 5 && 0xFF0 + i < size; ++i) b[0xFF0 + i] = static_cast<uint8_t>('1' + i);
    return b;
}

struct Format {
    const char* name;
    std::function<std::shared_ptr<clsFile>()> make;
    Bytes content;
};

std::vector<Format> formats() {
    EgretPackageManifest egret;
    egret.softwareNumber = "50012";
    egret.idNumber = "000C";
    egret.softwareName = "Egret application";
    egret.files.push_back({"\\APP\\app.bin", "06/01/2026 12:00", 1, image(3000, 5)});
    return {
        {"fw.mot", [] { return std::make_shared<clsMotFile>(); }, toBytes(SRecordWriter::file(image(5000, 1)))},
        {"fw.tab", [] { return std::make_shared<clsTabFile>(); }, image(300, 2)},
        {"fw.bin", [] { return std::make_shared<clsBinFile>(); }, image(600, 3)},
        {"fw.quv", [] { return std::make_shared<clsQuvFile>(); },
         PackageBuilder()
             .setEntry(1, image(200, 4))
             .setEntry(3, toBytes(SRecordWriter::file(image(4200, 6))))
             .build()},
        {"fw.vep", [] { return std::make_shared<clsEgretFile>(); },
         EgretPackageBuilder::Compress(EgretPackageBuilder::BuildExpanded(egret))},
    };
}

struct Loaded {
    int32_t size;
    std::string id, base, name;
};

Loaded load(clsFile& file, const std::string& path) {
    file.Verify(path, false);
    return {file.FileSize(), file.Id(), file.BaseNumber(), file.Name()};
}

TEST(CheckedContentTest, EveryFormatParsesThePinnedBytesAndNotThePath) {
    module().reset();
    ScratchDir dir;
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        const std::string path = dir.write(f.name, f.content);
        Loaded fromPath = load(*f.make(), path);

        // Other bytes at the path: without a pin they are what is read (refused, or another size) ...
        dir.write(f.name, toBytes("not firmware at all\n"));
        bool other = false;
        try {
            other = load(*f.make(), path).size != fromPath.size;
        } catch (const Error&) {
            other = true;
        }
        EXPECT_TRUE(other);
        // ... with one, the pinned bytes are, whatever the path holds or whether it is there.
        for (bool present : {true, false}) {
            if (!present) std::filesystem::remove(path);
            CheckedContent::Pin pin;
            pin.add(path, f.content);
            Loaded pinned = load(*f.make(), path);
            EXPECT_EQ(pinned.size, fromPath.size);
            EXPECT_EQ(pinned.id, fromPath.id);
            EXPECT_EQ(pinned.base, fromPath.base);
            EXPECT_EQ(pinned.name, fromPath.name);
        }
    }
    module().reset();
}

// While something is pinned, only what is pinned exists for a loader looking beside the firmware;
// the pin ends with its scope.
TEST(CheckedContentTest, OnlyPinnedFilesExistWhileAPinLives) {
    ScratchDir dir;
    const std::string other = dir.write("other.tab", Bytes(10, 1));
    const Bytes content(4, 2);
    EXPECT_TRUE(CheckedContent::Exists(other));
    {
        CheckedContent::Pin pin;
        pin.add(dir.path("pinned.tab"), content);
        EXPECT_FALSE(CheckedContent::Exists(other));
        EXPECT_TRUE(CheckedContent::Exists(dir.path("pinned.tab")));
        EXPECT_EQ(CheckedContent::Find(dir.path("pinned.tab")), &content);
        EXPECT_EQ(CheckedContent::Find(other), nullptr);
    }
    EXPECT_TRUE(CheckedContent::Exists(other));
    EXPECT_EQ(CheckedContent::Find(dir.path("pinned.tab")), nullptr);
}

}  // namespace
}  // namespace vantor::testing
