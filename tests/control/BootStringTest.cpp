/*
 * Tests PylonX::GetBootString, which picks the boot image from the selected model and the loaded
 * file's identity, may switch to another protocol object, and first tells the old object to erase
 * everything. Each row of kRows sets the model, user mode and file identity. It then checks the
 * returned text against the fixture's resources (resource n holds byte n-100 eight times,
 * boot4814u.bin holds B0 07), or checks the refusal error. It also checks whether a new protocol
 * object of the expected class was made. A readable boot file passed in overrides the table, and
 * an unreadable one falls back to it.
 */
#include <gtest/gtest.h>

#include "control/ControlFixture.h"
#include "platform/ModuleState.h"
#include "support/ErrorAssert.h"
#include "trust/TrustErrors.h"

namespace vantor::testing {
namespace {

class BootStringTest : public ControlTest {};

// What GetBootString gives: a resource by number, the boot file beside the module, nothing, or the
// refusal of boot mode.
struct Choice {
    const char* what;  // "101".."106", "boot", "", "refused"
    // Maps a choice to the expected return: "boot" gives the default boot hex, empty or "refused"
    // gives "", and a number gives that resource's fixture text, e.g. "104" gives "04" eight
    // times.
    std::string text() const {
        std::string w = what;
        if (w == "boot") return ControlTest::kDefaultBootHex;
        if (w.empty() || w == "refused") return "";
        return ControlTest::resourceText(std::stoi(w));
    }
};

struct Row {
    // Used only as a label in the trace; 0 marks the rows where no built-in choice applies.
    int rule;
    int32_t model;
    const char* fileId;
    bool userMode;
    Choice image;
    const char* classAfter;  // "" = the same object stays
};

// The rows run in order on one control, so each row starts from whatever protocol object the
// previous row left behind.
const Row kRows[] = {
    {1, 1, "0004", false, {"101"}, "clsKestrel"},
    {1, 1, "0001", false, {"101"}, "clsKestrel"},
    {1, 9, "0001", false, {"101"}, "clsKestrel"},
    {2, 1, "000A", false, {"102"}, "clsKestrel"},
    {3, 1, "0015", false, {"105"}, "cls481X"},
    {3, 9, "0015", false, {"105"}, "cls481X"},
    {4, 5, "0009", false, {"104"}, ""},
    {5, 59, "003B", false, {"105"}, ""},
    {6, 22, "0022", false, {"boot"}, "cls481X"},
    {6, 20, "0020", false, {"boot"}, "cls481X"},
    {6, 16, "0014", false, {"boot"}, ""},
    {6, 16, "0020", false, {"boot"}, ""},
    {7, 9, "0039", false, {"boot"}, ""},
    {7, 9, "0040", false, {"boot"}, ""},
    {8, 2, "1234", false, {"refused"}, ""},
    {8, 10, "0014", false, {"refused"}, ""},
    {8, 11, "", false, {"refused"}, ""},
    {8, 10, "0001", false, {"101"}, "clsKestrel"},  // an earlier rule wins
    {9, 7, "0014", false, {"104"}, ""},
    {10, 8, "0001", false, {"101"}, "clsKestrel"},
    {10, 8, "1234", false, {""}, ""},
    {11, 9, "0014", false, {"105"}, ""},
    {12, 13, "1234", false, {"106"}, ""},
    {13, 12, "000C", false, {""}, ""},
    {13, 1, "1234", false, {""}, ""},
    {13, 46, "002E", false, {""}, ""},
    // No built-in choice in user mode, nor for the models whose protocol brings its own loader.
    {0, 1, "0001", true, {""}, ""},
    {0, 10, "1234", true, {""}, ""},
    {0, 29, "0001", false, {""}, ""},
    {0, 40, "0015", false, {""}, ""},
    {0, 42, "000A", false, {""}, ""},
};

TEST_F(BootStringTest, ChoosesTheImageAndProtocolByRule) {
    for (const Row& row : kRows) {
        SCOPED_TRACE("rule " + std::to_string(row.rule) + ", model " + std::to_string(row.model) + ", file " +
                     row.fileId + (row.userMode ? ", user mode" : ""));
        control->setScannerModel(row.model);
        control->setUserMode(row.userMode);
        // The stub file is attached to the current protocol object, which setScannerModel may just
        // have replaced.
        loadFile(row.fileId);
        // Kept to tell whether GetBootString made a new object and to read the old object's
        // erase-all flag afterwards.
        auto before = control->scanner();
        size_t madeBefore = script->made.size();
        std::string image;
        // Refused rows expect an Error to be thrown, not an empty string.
        if (std::string(row.image.what) == "refused") {
            try {
                control->GetBootString("");
                ADD_FAILURE() << "boot mode was not refused";
            } catch (const Error& e) {
                EXPECT_EQ(e.number, -2147221502);
                EXPECT_EQ(e.source, "PylonX.FlashScanner");
                EXPECT_EQ(e.description, "Boot mode is not supported by the selected scanner.");
            }
        } else {
            EXPECT_EQ(control->GetBootString(""), row.image.text());
        }
        // Outside user mode the old object was told to erase everything before any switch.
        auto& old = dynamic_cast<StandInScanner&>(*before);
        // Models 29, 40 and 42 are the rows whose protocol brings its own loader; their old object
        // never gets erase-all set.
        bool ownLoader = row.model == 29 || row.model == 40 || row.model == 42;
        EXPECT_EQ(old.eraseAllWasSet(), !row.userMode && !ownLoader);
        if (*row.classAfter) {
            ASSERT_EQ(script->made.size(), madeBefore + 1);
            EXPECT_NE(control->scanner(), before);
            EXPECT_EQ(control->scanner()->ClassName(), row.classAfter);
            // The switch carries the verified file over.
            EXPECT_EQ(control->scanner()->FileID(), row.fileId);
        } else {
            EXPECT_EQ(script->made.size(), madeBefore);
            EXPECT_EQ(control->scanner(), before);
        }
    }
}

TEST_F(BootStringTest, AReadableBootFileOverridesTheChoice) {
    std::string bootFile = folder + "/host-boot.bin";
    writeBytes(bootFile, std::string("\x00\x0A\xFF\x10", 4));
    // Only model, user mode and file identity matter here: every row, including user mode and the
    // own-loader model, must return the file's hex.
    const Row rows[] = {{1, 1, "0001", false, {"101"}, ""},
                        {6, 22, "0022", false, {"boot"}, ""},
                        {13, 12, "000C", false, {""}, ""},
                        {0, 1, "0001", true, {""}, ""},
                        {0, 29, "001D", false, {""}, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE("model " + std::to_string(row.model));
        control->setScannerModel(row.model);
        control->setUserMode(row.userMode);
        loadFile(row.fileId);
        EXPECT_EQ(control->GetBootString(bootFile), "000AFF10");
    }
}

TEST_F(BootStringTest, AnUnreadableBootFileFallsBackToTheBuiltInChoice) {
    control->setScannerModel(5);
    loadFile("0009");
    // Model 5 with file 0009 falls under rule 4, which picks resource 104, "04" repeated.
    EXPECT_EQ(control->GetBootString(folder + "/no-such-file.bin"), resourceText(104));
    // ReadFileAsHex fails on a folder, so the built-in choice is used.
    EXPECT_EQ(control->GetBootString(folder), resourceText(104));  // a folder is not a boot file
}

TEST_F(BootStringTest, AMissingDefaultBootFileGivesAnEmptyImage) {
    // Removing the fixture's default boot file makes the "boot" choice come out empty rather than
    // throw.
    std::filesystem::remove(folder + "/boot4814u.bin");
    control->setScannerModel(16);
    loadFile("0014");
    EXPECT_EQ(control->GetBootString(""), "");
}

TEST_F(BootStringTest, AMissingResourceNamesItsNumberAndFolder) {
    // Model 1 with file 000A needs resource 102 (rule 2), so removing it raises error 326 naming
    // the number and the fixture folder.
    std::filesystem::remove(folder + "/102.txt");
    control->setScannerModel(1);
    loadFile("000A");
    try {
        control->GetBootString("");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.number, 326);
        EXPECT_NE(e.description.find("102"), std::string::npos) << e.description;
        EXPECT_NE(e.description.find(folder), std::string::npos) << e.description;
    }
}

}  // namespace
}  // namespace vantor::testing
