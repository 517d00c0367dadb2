#include "control/SingleSteps.h"

#include <cstdint>

#include "comm/clsComm.h"
#include "comm/modComm.h"
#include "control/PylonX.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"
#include "scanners/clsScanner.h"

namespace vantor {

namespace {

const char* kStepForceKeyword = "ForceBootLoaderReplace";

// Runs one statement of the direct identity read; a statement that fails is skipped.
template <typename F>
void skippingErrors(F&& statement) {
    try {
        statement();
    } catch (const Error&) {
    }
}

}  // namespace

// A cancel asked for before or during the call counts for the call (a step that waits for the
// scanner stops for it); one the step did not honour (most steps never look) ends with it, as it
// does with a flash: left set, it would cancel the host's next flash, or the next step that looks,
// on this control or any other of this thread, before it began.
SingleSteps::~SingleSteps() { module().gCancelFlash = false; }

std::string SingleSteps::bootStringFor(bool bFlashCoProcessor, bool bFlashCoProcessorDirect, const std::string& name) {
    c_.protocol().setEraseAll(true);
    // A co-processor reached directly takes its own boot loader.
    if (bFlashCoProcessor && bFlashCoProcessorDirect) return c_.bootImages_.LoadResString(106);
    std::string boot = c_.GetBootString(name);
    // The boot loader's upload is shown on the flash-mode row.
    c_.display_.DownloadProgress.top = c_.display_.image(0).top;
    return boot;
}

bool SingleSteps::EnterFlashModeEx3(bool bFlashCoProcessor, bool bFlashCoProcessorDirect,
                                    std::string strBootStringName) {
    StepDisplay& d = c_.display_;
    try {
        int32_t model = module().gScannerModel;
        bool force = strBootStringName == kStepForceKeyword;
        module().gForceBootLoaderReplace = force && (model == 42 || model == 40 || model == 29);
        if (force) strBootStringName.clear();
        std::string bootString;
        if (!c_.userMode_) bootString = bootStringFor(bFlashCoProcessor, bFlashCoProcessorDirect, strBootStringName);
        c_.protocol().EnterProgramMode(c_.userMode_, bootString, bFlashCoProcessor && !bFlashCoProcessorDirect);
        if (!c_.userMode_) d.DownloadProgress.top = d.image(2).top;
        return true;
    } catch (const Error& e) {
        // The bar goes back to its own row, or the next flash would show the download on row 0.
        d.DownloadProgress.top = d.image(2).top;
        c_.Report("An error was encountered while attempting to enter flash mode.", e);
        return false;
    }
}

bool SingleSteps::ExitFlashMode() {
    try {
        c_.protocol().ExitProgramMode();
        return true;
    } catch (const Error& e) {
        c_.Report("An error was encountered while attempting to exit flash mode.", e);
        return false;
    }
}

bool SingleSteps::TestScannerComm() {
    try {
        c_.protocol().TestDevice();
        return true;
    } catch (const Error&) {
        return false;
    }
}

std::string SingleSteps::GetScannerID() {
    try {
        return c_.protocol().GetScannerID();
    } catch (const Error& e) {
        c_.Report("An error was encountered while attempting to get the scanner ID.", e);
        return "";
    }
}

std::string SingleSteps::GetScannerBaseNumber() {
    try {
        return c_.protocol().GetBaseNumber();
    } catch (const Error& e) {
        c_.Report("An error was encountered while attempting to get the scanner's base number.", e);
        return "";
    }
}

bool SingleSteps::EraseSoftware() {
    try {
        c_.requireTrustedFiles("PylonX.EraseSoftware");
        c_.protocol().setEraseAll(c_.eraseAll_);
        // Outside user mode the protocol object is always told to erase everything.
        if (!c_.userMode_) c_.protocol().setEraseAll(true);
        c_.protocol().EraseMemory();
        return true;
    } catch (const Error& e) {
        c_.Report("An error was encountered while attempting to erase the current software.", e);
        return false;
    }
}

bool SingleSteps::DownloadSoftware() {
    const char* firstLine = "An error was encountered while attempting to download new software.";
    std::string strErr;
    try {
        c_.requireTrustedFiles("PylonX.DownloadSoftware");
        if (c_.protocol().DownloadSoftware(strErr)) return true;
        c_.Report(firstLine, Error(0, "", ", " + strErr));
    } catch (const Error& e) {
        c_.Report(firstLine, Error(e.number, e.source, e.description + ", " + strErr));
    }
    return false;
}

bool SingleSteps::DownloadTable() {
    try {
        c_.requireTrustedFiles("PylonX.DownloadTable");
        c_.protocol().DownloadTable();
        return true;
    } catch (const Error& e) {
        c_.Report("An error was encountered while attempting to download new software.", e);
        return false;
    }
}

std::string SingleSteps::GetScannerID_6208() {
    uint8_t b1 = 0, b2 = 0;
    auto& comm = c_.m_Comm;
    auto line = [&]() -> clsComm& {
        if (!comm) raiseObjectNotSet("PylonX.GetScannerID_6208");
        return *comm;
    };
    skippingErrors([&] { line().setPortOpen(true); });
    skippingErrors([&] { line().setOpenOptionA(0); });
    skippingErrors([&] { line().setOpenOptionB(0); });
    skippingErrors([&] { line().setSettings("9600,N,8,1"); });
    skippingErrors([&] { line().setInputLen(1); });
    skippingErrors([&] { line().setBreak(true); });
    clock().sleepMs(500);
    skippingErrors([&] { line().setBreak(false); });
    skippingErrors([&] { line().ClearInput(); });
    clock().sleepMs(100);
    for (char c : std::string("FLASH")) {
        skippingErrors([&] { WriteByte(line(), static_cast<uint8_t>(c)); });
        clock().sleepMs(5);
    }
    clock().sleepMs(50);
    skippingErrors([&] { b1 = ReadByte(line(), 1000); });
    clock().sleepMs(10);
    skippingErrors([&] { WriteByte(line(), 0x49); });
    clock().sleepMs(50);
    skippingErrors([&] { b1 = ReadByte(line(), 1000); });
    skippingErrors([&] { b2 = ReadByte(line(), 1000); });
    std::string result = hexPadded(b1, 2) + hexPadded(b2, 2);
    skippingErrors([&] { WriteByte(line(), 0x58); });
    skippingErrors([&] { line().setPortOpen(false); });
    return result;
}

}  // namespace vantor
