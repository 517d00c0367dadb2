#pragma once
#include <QString>
#include <memory>

#include "ControlWidget.h"
#include "control/PylonX.h"
#include "ui/StepLayout.h"

namespace vantor {

// The flash control as a Qt widget that a desktop host places on its window. It owns a PylonX,
// draws its step display as the control lays it out, shows its boxes and questions as modal Qt
// message boxes, gives the Qt event loop a turn whenever the control waits, and raises the control's
// eight events as Qt signals.
//
// The C++ members mirror the control: ScannerModel, ComPort, FileSize, GetFileID and
// GetFileBaseNumber pass errors on as vantor::Error; every other operation reports its failure to the
// user and returns False or an empty text. Through Qt's property system (setProperty) an error cannot
// be passed on, so there it is announced by the PropertyError signal instead.
class PylonXWidget : public ControlWidget {
    Q_OBJECT
    Q_PROPERTY(int ScannerModel READ ScannerModel WRITE writeScannerModel)
    Q_PROPERTY(int ComPort READ ComPort WRITE writeComPort)
    Q_PROPERTY(bool UserMode READ UserMode WRITE setUserMode)
    Q_PROPERTY(bool InternalMode READ InternalMode WRITE setInternalMode)
    Q_PROPERTY(bool EraseAll READ EraseAll WRITE setEraseAll)
    Q_PROPERTY(int FileSize READ readFileSize)
    Q_PROPERTY(int BootFlashBaudRate READ BootFlashBaudRate WRITE setBootFlashBaudRate)

public:
    explicit PylonXWidget(QWidget* parent = nullptr, PylonX::CommFactory makeComm = {},
                          PylonX::ProtocolMaker makeProtocol = {});
    ~PylonXWidget() override;

    PylonX& control() { return *control_; }
    const StepDisplay& display() const { return control_->display(); }

    // Properties.
    int32_t ScannerModel() const { return control_->ScannerModel(); }
    void setScannerModel(int32_t value);
    int32_t ComPort() const { return control_->ComPort(); }
    void setComPort(int64_t value) { control_->setComPort(value); }
    bool UserMode() const { return control_->UserMode(); }
    void setUserMode(bool v) { control_->setUserMode(v); }
    bool InternalMode() const { return control_->InternalMode(); }
    void setInternalMode(bool v) { control_->setInternalMode(v); }
    bool EraseAll() const { return control_->EraseAll(); }
    void setEraseAll(bool v) { control_->setEraseAll(v); }
    int32_t FileSize() { return control_->FileSize(); }
    int32_t BootFlashBaudRate() const { return control_->BootFlashBaudRate(); }
    void setBootFlashBaudRate(int32_t v) { control_->setBootFlashBaudRate(v); }

    // Operations that pass errors on.
    QString GetFileID();
    QString GetFileBaseNumber();

    // Operations that report their own failures; SaveFile is the file format's option.
    bool VerifyFile(const QString& strFile, bool& SaveFile);
    bool VerifyFileEx(const QString& strFile, bool bFlashCoProcessor, bool& SaveFile);
    bool VerifyFileEx2(const QString& strFile, bool bFlashCoProcessor, const QString& strFileIDtoLookFor,
                       bool& SaveFile);

    // The size of the surface as the control lays it out.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

public slots:
    void CancelFlash();

    bool FlashScanner();
    bool FlashScannerEx(bool bFlashCoProcessor);
    bool FlashScannerEx2(bool bFlashCoProcessor, const QString& strBootFileName);
    bool FlashScannerEx3(bool bFlashCoProcessor, const QString& strBootFileName, qint16 iNumBytesToSendAtOneTime);
    bool FlashScannerEx2_KESTREL_BT(bool bFlashCoProcessor, const QString& strBootFileName);

    bool EnterFlashMode();
    bool EnterFlashModeEx(bool bFlashCoProcessor);
    bool EnterFlashModeEx2(bool bFlashCoProcessor, const QString& strBootFileName);
    bool EnterFlashModeEx3(bool bFlashCoProcessor, bool bFlashCoProcessorDirect, const QString& strBootStringName);
    bool ExitFlashMode();
    bool TestScannerComm();
    QString GetScannerID();
    QString GetScannerBaseNumber();
    bool EraseSoftware();
    bool DownloadSoftware();
    bool DownloadTable();
    QString GetScannerID_6208();

    bool VerifyFile(const QString& strFile);
    bool VerifyFileEx(const QString& strFile, bool bFlashCoProcessor);
    bool VerifyFileEx2(const QString& strFile, bool bFlashCoProcessor, const QString& strFileIDtoLookFor);

signals:
    // The control's events, in their numbering.
    void DownloadProgress(float CurrentPercent);      // 1
    void BootDownloadProgress(float CurrentPercent);  // 2
    void FileProgress(float CurrentPercent);          // 3
    void FileVerifyProgress(float CurrentPercent);    // 4
    void BootDownloadBegin();                         // 5
    void BootDownloadComplete();                      // 6
    void SoftwareDownloadBegin();                     // 7
    void SoftwareDownloadComplete();                  // 8

protected:
    void paintEvent(QPaintEvent* event) override;
    std::shared_ptr<clsComm> serialObject() const override { return control_->comm(); }

private:
    class Events;

    template <typename F>
    auto run(F&& f);

    void writeScannerModel(int value);
    void writeComPort(int value);
    int readFileSize();
    bool noteFileSize(bool verified);

    std::unique_ptr<Events> events_;
    std::unique_ptr<PylonX> control_;
    ui::StepLayout layout_;
};

}  // namespace vantor
