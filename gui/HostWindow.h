#pragma once
#include <QMainWindow>
#include <memory>

#include "ui/HostOptions.h"
#include "ui/ModelChoices.h"

class QCheckBox;
class QLabel;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace vantor {

namespace sim {
class DeviceModel;
class PtyDevice;
}  // namespace sim

class ControlWidget;
class HostRecording;
class PylonXWidget;
class QuvexSiLabsWidget;

// A small desktop host: it places the flash control (or the SiLabs coprocessor control) on its
// window and drives it as an application would — port, model, firmware file, the control's options,
// Verify, Flash and Cancel — and logs the control's events.
class HostWindow : public QMainWindow {
    Q_OBJECT

public:
    // The model entry that stands for the SiLabs coprocessor control rather than a ScannerType.
    static constexpr int kSiLabsEntry = ui::ModelChoices::kSiLabsChoice;

    explicit HostWindow(QWidget* parent = nullptr);
    ~HostWindow() override;

    // With a simulated scanner, the window runs the selected model's simulator behind a
    // pseudo-terminal and offers it as the port, so the whole tool can be tried without hardware.
    void setSimulated(bool on);
    bool simulated() const { return simulated_; }

    // Selects a model by ScannerType value (or kSiLabsEntry); false when the list has no such entry.
    bool selectModel(int value);
    void setPortText(const QString& text);
    void setFile(const QString& path);
    // A boot loader of the host's own instead of the control's built-in one ("" for the built-in).
    void setBootFile(const QString& path);

    PylonXWidget& pylonX() { return *pylonX_; }
    QuvexSiLabsWidget& siLabs() { return *siLabs_; }
    QPushButton& verifyButton() { return *verify_; }
    QPushButton& flashButton() { return *flash_; }
    QPushButton& cancelButton() { return *cancel_; }
    QComboBox& portBox() { return *port_; }
    QComboBox& modelBox() { return *model_; }
    QLineEdit& bytesPerWriteField() { return *bytesPerWrite_; }
    QLineEdit& bootBaudField() { return *bootBaud_; }
    QString summaryText() const;
    QString browseFilterText() const { return browseFilter(); }
    QString logText() const;

public slots:
    void refreshPorts();
    void verifyFile();
    void flash();
    void cancel();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildSettings();
    QWidget* buildButtons();
    void connectPylonXEvents();
    void modelChanged();
    bool siLabsSelected() const;
    ControlWidget& currentControl();
    bool applyPort();
    bool applyOptions();
    // A caption whose mnemonic moves the focus to its field.
    QLabel* labelFor(const char* caption, QWidget* field);
    QCheckBox* optionBox(ui::HostOptions::Id id);
    QString browseFilter() const;
    void showSummary(bool verified);
    void setBusy(bool busy);
    void updateButtons();
    void log(const QString& line);
    void showError(const QString& firstLine, const class Error& e);
    void startSimulator();
    void stopSimulator();

    PylonXWidget* pylonX_ = nullptr;
    QuvexSiLabsWidget* siLabs_ = nullptr;
    QStackedWidget* controls_ = nullptr;
    QComboBox* port_ = nullptr;
    QComboBox* model_ = nullptr;
    QLineEdit* file_ = nullptr;
    QLineEdit* bootFile_ = nullptr;
    QCheckBox* userMode_ = nullptr;
    QCheckBox* internalMode_ = nullptr;
    QCheckBox* eraseAll_ = nullptr;
    QCheckBox* coProcessor_ = nullptr;
    QCheckBox* saveFile_ = nullptr;
    QLineEdit* bytesPerWrite_ = nullptr;
    QLineEdit* bootBaud_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* verify_ = nullptr;
    QPushButton* flash_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPlainTextEdit* log_ = nullptr;

    bool busy_ = false;
    // The file that passed Verify for the selected model; a flash needs one.
    bool verified_ = false;
    bool simulated_ = false;
    // Close was confirmed while the control ran: the window closes when it returns.
    bool closeAfterRun_ = false;
    // Every flash of the window is recorded (VANTOR_HISTORY, else the user's state folder).
    std::unique_ptr<HostRecording> record_;
    std::unique_ptr<sim::DeviceModel> simModel_;
    std::unique_ptr<sim::PtyDevice> simDevice_;
};

}  // namespace vantor
