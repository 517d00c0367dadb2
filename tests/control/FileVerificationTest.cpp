#include <gtest/gtest.h>

#include "control/ControlFixture.h"
#include "platform/ModuleState.h"

namespace vantor::testing {
namespace {

// The refusal text shown in a box; its double space is part of the text compared.
const char* kRefused =
    "The file selected does not contain software for the selected scanner model.  Please select a file for the "
    "selected scanner.";
const char* kContinueQuestion =
    "The file selected does not contain software for the selected scanner model.  Continue anyway?";
const char* kOldShrikeQuestion =
    "This file contains old software (scanner ID = 0x0020).  It is recommended you use newer software (with scanner "
    "ID = 0x002B.  Continue anyway?";

class FileVerificationTest : public ControlTest {
protected:
    // The file that VerifyFile will load: its identity and software name.
    void offer(int32_t model, const std::string& id, const std::string& name = "") {
        // The model is set first, because setting it may replace the protocol object that will
        // load the file.
        control->setScannerModel(model);
        script->fileToLoad = std::make_shared<StubFile>(id, "12345", name, 100);
        host.boxes.clear();
        host.questions.clear();
    }
};

struct IdRow {
    int32_t model;
    const char* id;
    bool accepted;
};

// Each model accepts only its listed identities, and one identity can be accepted for one model
// and refused for another, e.g. 0015 is accepted for model 1 but refused for 5 and 9.
const IdRow kIdentityRows[] = {
    {1, "0015", true},   {1, "000A", true},   {1, "0004", true},   {1, "0001", true},   {1, "0009", false},
    {5, "000D", true},   {5, "0009", true},   {5, "0015", false},  {9, "0040", true},   {9, "0039", true},
    {9, "0014", true},   {9, "0015", false},  {12, "002C", true},  {12, "0025", true},  {12, "000C", true},
    {12, "000D", false}, {16, "0014", true},  {16, "002B", true},  {16, "0020", false}, {20, "0020", true},
    {20, "0014", false}, {22, "0022", true},  {29, "001D", true},  {29, "002A", false}, {38, "0026", true},
    {39, "0027", true},  {40, "0028", true},  {40, "0031", true},  {40, "001D", false}, {42, "002A", true},
    {42, "001D", true},  {46, "002E", true},  {47, "002F", true},  {47, "0031", true},  {59, "003B", true},
    {59, "0022", false}, {17228, "434C", true}, {17230, "434E", true}, {17474, "4442", true},
    {17474, "4344", false},
};

TEST_F(FileVerificationTest, IdentityRules) {
    for (const IdRow& row : kIdentityRows) {
        SCOPED_TRACE(std::to_string(row.model) + " " + row.id);
        // The name "IGNORED" shows that name rules play no part for these models.
        offer(row.model, row.id, "IGNORED");
        EXPECT_EQ(control->VerifyFile("/firmware/x.mot"), row.accepted);
        EXPECT_EQ(host.boxes, row.accepted ? std::vector<std::string>{} : std::vector<std::string>{kRefused});
        EXPECT_TRUE(host.questions.empty());
        // An accepted or refused file stays loaded either way.
        EXPECT_EQ(control->GetFileID(), row.id);
    }
}

struct NameRow {
    int32_t model;
    const char* name;
    bool coProcessor;
    bool accepted;
};

// Names match regardless of case ("psk517", "harrier3"), and the co-processor flag can flip the
// result: ROOKS is accepted for model 13 only as co-processor and for model 7 only without it.
const NameRow kNameRows[] = {
    {2, "PSK517", false, true},    {10, "psk517", false, true},    {11, "PSK517", true, true},
    {7, "PSK517", false, false},   {13, "ROOKS", true, true},      {13, "ROOKS", false, false},
    {7, "ROOKS", false, true},     {7, "ROOKS", true, false},      {7, "MYROOK2", true, true},
    {7, "rook", false, true},      {13, "ROOK", false, false},     {13, "HARRIER3", false, true},
    {13, "harrier3", false, true}, {7, "HARRIER3", false, false},  {13, "OLDPLOVER", false, true},
    {8, "", false, true},          {13, "", false, false},         {13, "IOBD4812", false, true},
    {15, "IOBD4812", false, false}, {13, "SOMETHING", false, false}, {8, "SOMETHING", false, false},
    {15, "", false, false},        {0, "", false, false},
};

TEST_F(FileVerificationTest, NameRulesForTheModelsWithoutIdentityRules) {
    for (const NameRow& row : kNameRows) {
        SCOPED_TRACE(std::to_string(row.model) + " '" + row.name + "'" + (row.coProcessor ? " co-processor" : ""));
        // setScannerModel refuses model 0, so the file is queued by hand, and then every name is
        // refused.
        if (row.model == 0) {
            EXPECT_THROW(control->setScannerModel(0), Error);
            script->fileToLoad = std::make_shared<StubFile>("0001", "", row.name, 1);
            host.boxes.clear();
        } else {
            offer(row.model, "0001", row.name);
        }
        EXPECT_EQ(control->VerifyFileEx(folder + "/f.mot", row.coProcessor), row.accepted);
        EXPECT_EQ(host.boxes, row.accepted ? std::vector<std::string>{} : std::vector<std::string>{kRefused});
    }
}

TEST_F(FileVerificationTest, AnInHouseHostIsAskedInsteadOfRefused) {
    for (bool yes : {true, false}) {
        offer(1, "0009");
        control->setInternalMode(true);
        // The single queued answer decides the result, and no box is shown either way.
        host.answers = {yes};
        EXPECT_EQ(control->VerifyFile("x.mot"), yes);
        EXPECT_EQ(host.questions, std::vector<std::string>{kContinueQuestion});
        EXPECT_TRUE(host.boxes.empty());
    }
}

TEST_F(FileVerificationTest, OldShrikeSoftwareIsOfferedToAnInHouseHost) {
    offer(16, "0020");
    control->setInternalMode(true);
    host.answers = {true};
    EXPECT_TRUE(control->VerifyFile("x.mot"));
    EXPECT_EQ(host.questions, std::vector<std::string>{kOldShrikeQuestion});

    // No to the first question refuses the file, which an in-house host is then asked about.
    offer(16, "0020");
    // Answers are used in order: no to the old-software question leads to the refusal, which the
    // internal host is then asked to continue past.
    host.answers = {false, true};
    EXPECT_TRUE(control->VerifyFile("x.mot"));
    EXPECT_EQ(host.questions, (std::vector<std::string>{kOldShrikeQuestion, kContinueQuestion}));

    offer(16, "0020");
    host.answers = {false, false};
    EXPECT_FALSE(control->VerifyFile("x.mot"));
}

TEST_F(FileVerificationTest, TheIdentityToLookForReplacesTheRules) {
    offer(7, "0009", "NOT A ROOK");
    // An identity to look for replaces the model's rules: 0009 is accepted for model 7, and model
    // 1's usual 0001 is refused when 0015 is asked for.
    EXPECT_TRUE(control->VerifyFileEx2("x.mot", false, "0009"));
    offer(1, "0001");
    EXPECT_FALSE(control->VerifyFileEx2("x.mot", false, "0015"));
    EXPECT_EQ(host.boxes, std::vector<std::string>{kRefused});
}

TEST_F(FileVerificationTest, TheFileIsLoadedWithTheSaveOption) {
    offer(1, "0001");
    bool save = true;
    EXPECT_TRUE(control->VerifyFile("/a/b.mot", save));
    EXPECT_EQ(script->log.back(), "clsKestrel.VerifyFile(/a/b.mot,True)");
    EXPECT_TRUE(control->VerifyFile("/a/b.mot"));
    EXPECT_EQ(script->log.back(), "clsKestrel.VerifyFile(/a/b.mot,False)");
}

TEST_F(FileVerificationTest, TheDisplayShowsTheVerifyFrame) {
    control->display().fraFlash.visible = true;
    offer(1, "0001");
    EXPECT_TRUE(control->VerifyFile("x.mot"));
    // Verifying hides the flash frame, shows the verify frame and gives the host at least one
    // turn.
    EXPECT_FALSE(control->display().fraFlash.visible);
    EXPECT_TRUE(control->display().fraVerify.visible);
    EXPECT_GE(host.turns, 1);
}

TEST_F(FileVerificationTest, AFileTheFormatRejectsShowsTheLoadReport) {
    offer(1, "0001");
    script->verifyError = Error(4001, "clsMotFile.Verify", "Line 3 contains an invalid line length.");
    EXPECT_FALSE(control->VerifyFile("x.mot"));
    EXPECT_EQ(host.boxes, std::vector<std::string>{
                              "An error was encountered while trying to verify the file.\r\nError Number: 4001\r\nError "
                              "Source: clsMotFile.Verify\r\nError Description: Line 3 contains an invalid line length."});
    // Not offered to an in-house host: a broken file is no question.
    control->setInternalMode(true);
    host.boxes.clear();
    // Internal mode changes nothing for a file that failed to load: one box and no question.
    EXPECT_FALSE(control->VerifyFile("x.mot"));
    EXPECT_EQ(host.boxes.size(), 1u);
    EXPECT_TRUE(host.questions.empty());
}

// The Petrel revision U probe: a scanner that answers "I" with two bytes.
class PetrelAnswerer : public sim::VirtualComm::Peer {
public:
    explicit PetrelAnswerer(Bytes id) : id_(std::move(id)) {}
    // Answers each 'I' byte written to the line with the two identity bytes.
    void onOutput(const Bytes& data, sim::VirtualComm& line) override {
        for (uint8_t b : data)
            if (b == 'I') line.deliver(id_, 5);
    }

private:
    Bytes id_;
};

TEST_F(FileVerificationTest, APetrelThatIsARevisionKBecomesOne) {
    PetrelAnswerer scanner({0x44, 0x42});
    comm->setPeer(&scanner);
    // The answer bytes 44 42 match identity 4442 of model 17474, so model 17220 is switched to
    // 17474 and the revision-K flag is set.
    offer(17220, "4442");
    EXPECT_TRUE(control->VerifyFile("x.mot"));
    EXPECT_EQ(control->ScannerModel(), 17474);
    EXPECT_TRUE(module().gModelPetrelRevK);
    EXPECT_EQ(control->GetFileID(), "4442");
    // The file must state the revision K identity now.
    offer(17220, "4344");
    // offer resets the model to 17220, but the probe again answers 44 42, so the rules of 17474
    // apply and 4344 is refused.
    EXPECT_FALSE(control->VerifyFile("x.mot"));
    comm->setPeer(nullptr);
}

TEST_F(FileVerificationTest, APetrelRevisionUStaysOne) {
    PetrelAnswerer scanner({0x43, 0x44});
    comm->setPeer(&scanner);
    // The answer 43 44 matches the file's 4344, and the model stays 17220.
    offer(17220, "4344");
    EXPECT_TRUE(control->VerifyFile("x.mot"));
    EXPECT_EQ(control->ScannerModel(), 17220);
    comm->setPeer(nullptr);
}

TEST_F(FileVerificationTest, APetrelThatDoesNotAnswerIsNotVerified) {
    offer(17220, "4344");
    script->log.clear();
    EXPECT_FALSE(control->VerifyFile("x.mot"));
    EXPECT_EQ(host.boxes, std::vector<std::string>{
                              "An error was encountered while trying to verify the file.\r\nError Number: 8000\r\nError "
                              "Source: PylonX.VerifyFile\r\nError Description: Can not get correct flash ID of scanner "
                              "prior verify firmware file."});
    EXPECT_EQ(count("VerifyFile"), 0);
    EXPECT_EQ(control->ScannerModel(), 17220);
}

}  // namespace
}  // namespace vantor::testing
