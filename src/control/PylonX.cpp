#include "control/PylonX.h"

#include <cstdint>

#include "comm/PosixSerialPort.h"
#include "comm/clsComm.h"
#include "control/ProtocolFactory.h"
#include "control/ScannerType.h"
#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Host.h"
#include "platform/ModuleState.h"
#include "scanners/clsScanner.h"

namespace vantor {

PylonX::PylonX(CommFactory makeComm) {
    try {
        EventProxy = std::make_shared<clsEventProxy>();
        EventProxy->setListener(this);
        m_Comm = makeComm ? makeComm() : std::make_shared<PosixSerialPort>();
        if (!m_Comm) raiseObjectNotSet("PylonX");
        m_Comm->setInitOption(1);
        eraseAll_ = false;
        setScannerModel(Kestrel);
        module().gCancelFlash = false;
        module().gBootFlashBaudRate = 9600;
    } catch (const Error& e) {
        host().messageBox(ErrorReport("Error whie initializing PylonX.", e));
    }
}

PylonX::~PylonX() {
    m_Scanner.reset();
    m_Comm.reset();
    if (EventProxy) EventProxy->setListener(nullptr);
    EventProxy.reset();
}

std::string PylonX::ErrorReport(const std::string& firstLine, const Error& e) {
    return firstLine + "\r\nError Number: " + std::to_string(e.number) + "\r\nError Source: " + e.source +
           "\r\nError Description: " + e.description;
}

int32_t PylonX::ScannerModel() const { return module().gScannerModel; }

void PylonX::setScannerModel(int32_t value) {
    ModuleState& m = module();
    m.gNecModel = m.gNecFamily = m.gModelAvocetCP = m.gModelPetrelRevK = false;
    m.gFileBootVersion.clear();
    m.gFileMainVersion.clear();
    m.gScannerModel = value;
    if (value == Unknown)
        raise(1, "PylonX.ScannerModel", "The selected scanner model does not support flash updates.");
    if (IsNecModel(value)) {
        m.gNecModel = m.gNecFamily = true;
        m.gModelAvocetCP = value == AVOCET_CP;
        m.gModelPetrelRevK = value == Petrel_RevK;
    }
    if (auto made = MakeProtocolForModel(value)) m_Scanner = made;
    if (!m_Scanner) raiseObjectNotSet("PylonX.ScannerModel");
    m_Scanner->setCommObject(m_Comm);
    m_Scanner->setFlashEventProxy(EventProxy);
}

int32_t PylonX::ComPort() const {
    if (!m_Comm) raiseObjectNotSet("PylonX.ComPort");
    return m_Comm->CommPort();
}

void PylonX::setComPort(int64_t value) {
    if (value < INT16_MIN || value > INT16_MAX) raiseOverflow("PylonX.ComPort");
    if (!m_Comm) raiseObjectNotSet("PylonX.ComPort");
    m_Comm->setCommPort(static_cast<int16_t>(value));
}

int32_t PylonX::FileSize() {
    if (!m_Scanner) raiseObjectNotSet("PylonX.FileSize");
    return m_Scanner->FileSize();
}

int32_t PylonX::BootFlashBaudRate() const { return module().gBootFlashBaudRate; }
void PylonX::setBootFlashBaudRate(int32_t value) { module().gBootFlashBaudRate = value; }
void PylonX::CancelFlash() { module().gCancelFlash = true; }

void PylonX::SwitchProtocol(const std::string& code) {
    std::shared_ptr<clsScanner> old = m_Scanner;
    m_Scanner = MakeProtocolForCode(code);
    if (!m_Scanner) raiseObjectNotSet("PylonX.SwitchProtocol");
    if (old) {
        m_Scanner->setUserMode(old->UserMode());
        m_Scanner->setFile(old->File());
    }
    old.reset();
    m_Scanner->setCommObject(m_Comm);
    m_Scanner->setFlashEventProxy(EventProxy);
}

void PylonX::WaitSeconds(float seconds) {
    double end = clock().now() + seconds;
    while (wholeSecondsBetween(clock().now(), end) > 0) {
        host().doEvents();
        clock().sleepMs(25);
    }
}

void PylonX::raiseBootDownloadBegin() {
    if (events_) events_->BootDownloadBegin();
}
void PylonX::raiseBootDownloadComplete() {
    if (events_) events_->BootDownloadComplete();
}
void PylonX::raiseSoftwareDownloadBegin() {
    if (events_) events_->SoftwareDownloadBegin();
}
void PylonX::raiseSoftwareDownloadComplete() {
    if (events_) events_->SoftwareDownloadComplete();
}

void PylonX::DownloadProgress(float p) {
    display_.DownloadProgress.value = p;
    if (events_) events_->DownloadProgress(p);
}
void PylonX::BootDownloadProgress(float p) {
    display_.BootDownloadProgress.value = p;
    if (events_) events_->BootDownloadProgress(p);
}
void PylonX::FileProgress(float p) {
    display_.OverallProgress.value = p;
    if (events_) events_->FileProgress(p);
}
void PylonX::FileVerifyProgress(float p) {
    display_.VerifyProgress.value = p;
    if (events_) events_->FileVerifyProgress(p);
}

}  // namespace vantor
