#pragma once
#include <QString>
#include <memory>

#include "ControlWidget.h"
#include "silabs/QuvexSiLabs.h"
#include "ui/StepLayout.h"

namespace vantor {

// The SiLabs coprocessor control as a Qt widget: it owns a QuvexSiLabs, draws its small step display,
// shows the failure box of a flash run as a modal Qt message box and gives the Qt event loop a turn
// while the control waits for the coprocessor. The control raises no events.
//
// As with the control, a flash run reports its own failure and returns False, while the loads,
// GetByte, the byte writers and ComPort pass errors on as vantor::Error (through the property
// system: the PropertyError signal).
class QuvexSiLabsWidget : public ControlWidget {
    Q_OBJECT
    Q_PROPERTY(bool InternalMode READ InternalMode WRITE setInternalMode)
    Q_PROPERTY(bool UserMode READ UserMode WRITE setUserMode)
    Q_PROPERTY(int ScannerModel READ ScannerModel WRITE setScannerModel)
    Q_PROPERTY(int ComPort READ ComPort WRITE writeComPort)
    Q_PROPERTY(int BootFlashBaudRate READ BootFlashBaudRate WRITE setBootFlashBaudRate)
    Q_PROPERTY(int FileSize READ FileSize)

public:
    explicit QuvexSiLabsWidget(QWidget* parent = nullptr, QuvexSiLabs::CommFactory makeComm = {});
    ~QuvexSiLabsWidget() override;

    QuvexSiLabs& control() { return *control_; }
    const SiLabsDisplay& display() const { return control_->display(); }

    // Properties.
    bool InternalMode() const { return control_->InternalMode(); }
    void setInternalMode(bool v) { control_->setInternalMode(v); }
    bool UserMode() const { return control_->UserMode(); }
    void setUserMode(bool v) { control_->setUserMode(v); }
    int32_t ScannerModel() const { return control_->ScannerModel(); }
    void setScannerModel(int32_t v) { control_->setScannerModel(v); }
    int ComPort() const { return control_->ComPort(); }
    void setComPort(int64_t v) { control_->setComPort(v); }
    int32_t BootFlashBaudRate() const { return control_->BootFlashBaudRate(); }
    void setBootFlashBaudRate(int32_t v) { control_->setBootFlashBaudRate(v); }
    int32_t FileSize() const { return control_->FileSize(); }

    // Operations that pass errors on.
    void WriteBytes(int32_t ToWrite, int32_t NumBytes);
    void WriteBytesWithDelay(int32_t ToWrite, int32_t NumBytes);
    bool VerifyFileEx2(const QString& strFile, bool bFlashCoProcessor, const QString& strFileIDtoLookFor,
                       bool SaveFile = false);
    bool Verify(const QString& strFileName);
    void OldVerify(const QString& strFile);
    uint8_t GetByte(int32_t lngAddress) const { return control_->GetByte(lngAddress); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

public slots:
    // Flash runs: each reports its own failure in a box and returns False.
    bool FlashScannerEx2(bool bFlashCoProcessor, const QString& strBootFileName);
    bool FlashScannerEx3(bool bFlashCoProcessor, const QString& strBootFileName, qint16 iNumBytesToSendAtOneTime);
    bool DownloadSoftware();

protected:
    void paintEvent(QPaintEvent* event) override;
    std::shared_ptr<clsComm> serialObject() const override { return control_->comm(); }

private:
    template <typename F>
    auto run(F&& f);

    void writeComPort(int value);

    std::unique_ptr<QuvexSiLabs> control_;
    ui::StepLayout layout_;
};

}  // namespace vantor
