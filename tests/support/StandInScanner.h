#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/clsComm.h"
#include "control/PylonX.h"
#include "control/ScannerType.h"
#include "files/clsFile.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "scanners/clsScanner.h"

namespace vantor::testing {

// A loaded file as a stand-in protocol object reports it.
class StubFile : public clsFile {
public:
    StubFile(std::string id, std::string base = "", std::string name = "", int32_t size = 0)
        : id_(std::move(id)), base_(std::move(base)), name_(std::move(name)), size_(size) {}
    std::string BaseNumber() override { return base_; }
    std::string Id() override { return id_; }
    int32_t FileSize() override { return size_; }
    std::string Name() override { return name_; }

private:
    std::string id_, base_, name_;
    int32_t size_;
};

// What the stand-in protocol objects do, shared by every object made for one control, so a
// protocol switch keeps the scanner's behaviour and the log goes on in one place.
struct StandInScript {
    // Every call, as "<class>.<member>" with arguments where they matter.
    std::vector<std::string> log;
    // Clock readings of the EnterProgramMode calls.
    std::vector<double> enterTimes;
    // One entry per EnterProgramMode call: an error to raise, or nothing for success. When the queue
    // is empty the call succeeds.
    std::deque<std::optional<Error>> enterResults;
    std::string scannerId = "0001";
    std::string scannerBase = "12345";
    // What VerifyFile loads (or raises).
    std::shared_ptr<clsFile> fileToLoad;
    std::optional<Error> verifyError;
    bool downloadResult = true;
    std::string downloadErr;
    // Member name ("EraseMemory", "DownloadTable", "ExitProgramMode", "GetScannerIDEx2", ...) that raises
    // failError, and after how many calls that succeed first.
    std::string failAt;
    int failAfterCalls = 0;
    Error failError{5001, "clsStandIn.EraseMemory", "The scanner did not successfully erase the old firmware."};
    // Runs inside EnterProgramMode and DownloadSoftware, to look at the control meanwhile.
    std::function<void()> duringEnter;
    std::function<void()> duringDownload;
    // Every object made, in order.
    std::vector<std::string> made;
};

// A protocol object that stands in for a family class: it records what the control asks of it and
// answers from the script. It opens the control's port on entering flash mode and closes it on
// leaving, without talking to anybody.
class StandInScanner : public clsScanner {
public:
    StandInScanner(std::shared_ptr<StandInScript> script, std::string cls)
        : s_(std::move(script)), cls_(std::move(cls)) {
        s_->made.push_back(cls_);
    }

    std::string ClassName() const override { return cls_; }
    bool eraseAllFlag() const { return eraseAll_; }
    bool eraseAllWasSet() const { return eraseAllSet_; }

    void setEraseAll(bool v) override {
        eraseAll_ = v;
        eraseAllSet_ = true;
        note(std::string("EraseAll=") + (v ? "True" : "False"));
    }
    std::string FileName() override { return file_ ? file_->Name() : ""; }
    std::string FileBaseNumber() override { return file_ ? file_->BaseNumber() : ""; }
    std::string FileID() override { return file_ ? file_->Id() : ""; }
    int32_t FileSize() override { return file_ ? file_->FileSize() : 0; }
    std::shared_ptr<clsFile> File() override { return file_; }
    void setFile(std::shared_ptr<clsFile> f) override { file_ = std::move(f); }

    void EnterProgramMode(bool blnUserMode, std::string& strFile, bool bFlashCoProcessor) override {
        userMode_ = blnUserMode;
        note(std::string("EnterProgramMode(") + (blnUserMode ? "True" : "False") + "," +
             std::to_string(strFile.size()) + "," + (bFlashCoProcessor ? "True" : "False") + ")");
        lastBootString = strFile;
        s_->enterTimes.push_back(clock().now());
        if (s_->duringEnter) s_->duringEnter();
        if (!s_->enterResults.empty()) {
            auto result = s_->enterResults.front();
            s_->enterResults.pop_front();
            if (result) throw *result;
        }
        comm().setPortOpen(true);
    }
    void ExitProgramMode() override {
        note("ExitProgramMode");
        maybeFail("ExitProgramMode");
        if (comm().PortOpen()) comm().setPortOpen(false);
    }
    void VerifyFile(const std::string& strFilePath, bool& SaveFile) override {
        note("VerifyFile(" + strFilePath + "," + (SaveFile ? "True" : "False") + ")");
        if (s_->verifyError) throw *s_->verifyError;
        file_ = s_->fileToLoad;
    }
    std::string GetBaseNumber() override {
        note("GetBaseNumber");
        maybeFail("GetBaseNumber");
        return s_->scannerBase;
    }
    std::string GetScannerID() override {
        note("GetScannerID");
        maybeFail("GetScannerID");
        return s_->scannerId;
    }
    std::string GetScannerIDEx2(const std::string& strFileID) override {
        note("GetScannerIDEx2(" + strFileID + ")");
        maybeFail("GetScannerIDEx2");
        return s_->scannerId;
    }
    void EraseMemory() override {
        note("EraseMemory");
        maybeFail("EraseMemory");
    }
    void TestDevice() override {
        note("TestDevice");
        maybeFail("TestDevice");
    }
    bool DownloadSoftware(std::string& strErr) override {
        note("DownloadSoftware");
        if (s_->duringDownload) s_->duringDownload();
        maybeFail("DownloadSoftware");
        strErr = s_->downloadErr;
        return s_->downloadResult;
    }
    void DownloadTable() override {
        note("DownloadTable");
        maybeFail("DownloadTable");
    }

    std::string lastBootString;

private:
    void note(const std::string& what) { s_->log.push_back(cls_ + "." + what); }
    void maybeFail(const std::string& member) {
        if (member != s_->failAt) return;
        if (calls_++ < s_->failAfterCalls) return;
        throw s_->failError;
    }

    std::shared_ptr<StandInScript> s_;
    std::string cls_;
    std::shared_ptr<clsFile> file_;
    bool eraseAll_ = false;
    bool eraseAllSet_ = false;
    int calls_ = 0;
};

// Protocol objects for a control under test: stand-ins named after the family that the model table
// or the switch code would choose.
inline PylonX::ProtocolMaker StandInMaker(std::shared_ptr<StandInScript> script) {
    PylonX::ProtocolMaker maker;
    maker.forModel = [script](int32_t model) -> std::shared_ptr<clsScanner> {
        for (auto& t : ScannerTypes())
            if (t.value == model && *t.protocolClass) return std::make_shared<StandInScanner>(script, t.protocolClass);
        return nullptr;
    };
    maker.forCode = [script](const std::string& code) -> std::shared_ptr<clsScanner> {
        return std::make_shared<StandInScanner>(script, code == "E" ? "cls481X" : "clsKestrel");
    };
    return maker;
}

}  // namespace vantor::testing
