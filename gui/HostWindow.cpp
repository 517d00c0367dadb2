/*
 * Builds the update window around two control widgets held in a stacked widget, one shown at a
 * time according to the model combo box. The settings fields reach the shown control only through
 * applyPort and applyOptions, which verifyFile and flash call just before they act. The verified_
 * flag gates Flash: a successful verify sets it, and any change of file or model clears it. While
 * either control reports busy, setBusy and updateButtons lock the inputs, and a close asked for
 * meanwhile waits for the run to end. An optional simulator serves the chosen model on a
 * pseudo-terminal.
 */
#include "HostWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include "PylonXWidget.h"
#include "QuvexSiLabsWidget.h"
#include "VantorVersion.h"
#include "history/HostRecording.h"
#include "platform/Error.h"
#include "ports/PortList.h"
#include "sim/DeviceModel.h"
#include "sim/ModelRegistry.h"
#include "sim/PtyDevice.h"

namespace vantor {

HostWindow::HostWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Vantor firmware update ") + QLatin1String(kVersion));
    pylonX_ = new PylonXWidget;
    siLabs_ = new QuvexSiLabsWidget;
    controls_ = new QStackedWidget;
    controls_->addWidget(pylonX_);
    controls_->addWidget(siLabs_);
    // Fixing the stack at the larger of both size hints keeps the window from resizing when a
    // model change switches pages.
    controls_->setFixedSize(pylonX_->sizeHint().expandedTo(siLabs_->sizeHint()));

    log_ = new QPlainTextEdit;
    log_->setReadOnly(true);
    // Capping the log at 500 blocks drops the oldest lines once a long run goes past that.
    log_->setMaximumBlockCount(500);
    log_->setMinimumWidth(260);

    auto* body = new QHBoxLayout;
    body->addWidget(controls_, 0, Qt::AlignTop);
    body->addWidget(log_, 1);

    auto* central = new QWidget;
    auto* column = new QVBoxLayout(central);
    column->addWidget(buildSettings());
    column->addWidget(buildButtons());
    column->addLayout(body, 1);
    setCentralWidget(central);

    connectPylonXEvents();
    // Both controls feed setBusy, so the window locks whichever one is running.
    for (ControlWidget* c : {static_cast<ControlWidget*>(pylonX_), static_cast<ControlWidget*>(siLabs_)})
        connect(c, &ControlWidget::busyChanged, this, &HostWindow::setBusy);

    // Ports are listed before modelChanged, which may start the simulator and replace the port
    // text with its path.
    refreshPorts();
    modelChanged();
    statusBar()->showMessage(tr("Choose the port, the model and the firmware file, then Verify."));
}

HostWindow::~HostWindow() { stopSimulator(); }

QWidget* HostWindow::buildSettings() {
    port_ = new QComboBox;
    port_->setEditable(true);
    port_->setToolTip(tr(ui::HostOptions::kPortTip));
    auto* refresh = new QPushButton(tr(ui::HostOptions::kRefresh));
    connect(refresh, &QPushButton::clicked, this, &HostWindow::refreshPorts);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(port_, 1);
    portRow->addWidget(refresh);

    model_ = new QComboBox;
    for (const ui::ModelChoice& c : ui::ModelChoices::All()) model_->addItem(QString::fromStdString(c.label), c.value);
    connect(model_, &QComboBox::currentIndexChanged, this, &HostWindow::modelChanged);

    file_ = new QLineEdit;
    // Any edit of the file path voids an earlier verify, clears the summary and disables Flash.
    connect(file_, &QLineEdit::textChanged, this, [this] {
        verified_ = false;
        showSummary(false);
        updateButtons();
    });
    auto* browse = new QPushButton(tr(ui::HostOptions::kBrowse));
    connect(browse, &QPushButton::clicked, this, [this] {
        // The dialog starts at the current path and offers the filters of the chosen model.
        QString path = QFileDialog::getOpenFileName(this, tr("Firmware file"), file_->text(), browseFilter());
        if (!path.isEmpty()) file_->setText(path);
    });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(browse);

    bootFile_ = new QLineEdit;
    bootFile_->setPlaceholderText(tr("built in"));
    bootFile_->setToolTip(tr(ui::HostOptions::Of(ui::HostOptions::Id::BootFile).tip));
    auto* browseBoot = new QPushButton(tr(ui::HostOptions::kBrowseBoot));
    connect(browseBoot, &QPushButton::clicked, this, [this] {
        QString path = QFileDialog::getOpenFileName(this, tr("Boot-loader file"), bootFile_->text());
        if (!path.isEmpty()) bootFile_->setText(path);
    });
    auto* bootRow = new QHBoxLayout;
    bootRow->addWidget(bootFile_, 1);
    bootRow->addWidget(browseBoot);

    using Id = ui::HostOptions::Id;
    userMode_ = optionBox(Id::UserMode);
    internalMode_ = optionBox(Id::InternalMode);
    eraseAll_ = optionBox(Id::EraseAll);
    coProcessor_ = optionBox(Id::CoProcessor);
    saveFile_ = optionBox(Id::SaveFile);
    bytesPerWrite_ = new QLineEdit;
    bytesPerWrite_->setPlaceholderText(tr("the family's own"));
    bytesPerWrite_->setToolTip(tr(ui::HostOptions::Of(Id::BytesPerWrite).tip));
    bootBaud_ = new QLineEdit;
    bootBaud_->setPlaceholderText(tr("the family's own"));
    bootBaud_->setToolTip(tr(ui::HostOptions::Of(Id::BootBaud).tip));
    auto* numbers = new QHBoxLayout;
    numbers->addWidget(labelFor(ui::HostOptions::Of(Id::BytesPerWrite).caption, bytesPerWrite_));
    numbers->addWidget(bytesPerWrite_);
    numbers->addWidget(labelFor(ui::HostOptions::Of(Id::BootBaud).caption, bootBaud_));
    numbers->addWidget(bootBaud_);
    auto* options = new QGridLayout;
    options->addWidget(userMode_, 0, 0);
    options->addWidget(internalMode_, 0, 1);
    options->addWidget(eraseAll_, 1, 0);
    options->addWidget(coProcessor_, 1, 1);
    options->addWidget(saveFile_, 2, 0, 1, 2);
    options->addLayout(numbers, 3, 0, 1, 2);

    auto* box = new QGroupBox(tr("Scanner and firmware"));
    auto* form = new QFormLayout(box);
    summary_ = new QLabel;
    // A row whose field is a layout (the field and its button) gets no buddy from the form, and a
    // label without one prints its '&': each caption names its own field, as on Windows.
    form->addRow(labelFor(ui::HostOptions::kPort, port_), portRow);
    form->addRow(labelFor(ui::HostOptions::kModel, model_), model_);
    form->addRow(labelFor(ui::HostOptions::kFile, file_), fileRow);
    // The summary row has an empty caption; showSummary fills its text after a verify.
    form->addRow(QString(), summary_);
    form->addRow(labelFor(ui::HostOptions::Of(Id::BootFile).caption, bootFile_), bootRow);
    form->addRow(tr("Options:"), options);
    return box;
}

QWidget* HostWindow::buildButtons() {
    verify_ = new QPushButton(tr(ui::HostOptions::kVerify));
    flash_ = new QPushButton(tr(ui::HostOptions::kFlash));
    cancel_ = new QPushButton(tr(ui::HostOptions::kCancel));
    flash_->setDefault(true);
    connect(verify_, &QPushButton::clicked, this, &HostWindow::verifyFile);
    connect(flash_, &QPushButton::clicked, this, &HostWindow::flash);
    connect(cancel_, &QPushButton::clicked, this, &HostWindow::cancel);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(verify_);
    layout->addWidget(flash_);
    layout->addWidget(cancel_);
    layout->addStretch(1);
    return row;
}

void HostWindow::connectPylonXEvents() {
    // Builds a slot that shows a percentage with one decimal under a caption: Download with 42.5
    // shows 'Download: 42.5%', the last '%' staying literal since no digit follows it.
    auto progress = [this](const QString& what) {
        return [this, what](float p) { statusBar()->showMessage(QStringLiteral("%1: %2%").arg(what).arg(p, 0, 'f', 1)); };
    };
    connect(pylonX_, &PylonXWidget::DownloadProgress, this, progress(tr("Download")));
    connect(pylonX_, &PylonXWidget::BootDownloadProgress, this, progress(tr("Boot loader")));
    connect(pylonX_, &PylonXWidget::FileProgress, this, progress(tr("Overall")));
    connect(pylonX_, &PylonXWidget::FileVerifyProgress, this, progress(tr("Verifying")));
    connect(pylonX_, &PylonXWidget::BootDownloadBegin, this, [this] { log(tr("Boot-loader download begins")); });
    connect(pylonX_, &PylonXWidget::BootDownloadComplete, this, [this] { log(tr("Boot-loader download complete")); });
    connect(pylonX_, &PylonXWidget::SoftwareDownloadBegin, this, [this] { log(tr("Software download begins")); });
    connect(pylonX_, &PylonXWidget::SoftwareDownloadComplete, this,
            [this] { log(tr("Software download complete")); });
}

// The buddy lets the caption's '&' shortcut move focus to its field.
QLabel* HostWindow::labelFor(const char* caption, QWidget* field) {
    auto* label = new QLabel(tr(caption));
    label->setBuddy(field);
    return label;
}

QCheckBox* HostWindow::optionBox(ui::HostOptions::Id id) {
    const ui::HostOptions::Info& info = ui::HostOptions::Of(id);
    auto* box = new QCheckBox(tr(info.caption));
    box->setToolTip(tr(info.tip));
    return box;
}

QString HostWindow::browseFilter() const {
    QStringList filters;
    for (const ui::FileFilter& f : ui::ModelChoices::Filters(model_->currentData().toInt())) {
        QStringList patterns;
        for (const std::string& p : f.patterns) patterns << QString::fromStdString(p);
        filters << QStringLiteral("%1 (%2)").arg(QString::fromStdString(f.description), patterns.join(' '));
    }
    return filters.join(QStringLiteral(";;"));
}

void HostWindow::showSummary(bool verified) {
    // Returns before buildSettings has created the label.
    if (!summary_) return;
    QString text;
    // A verified file of the main control shows id, base number and size; the coprocessor shows
    // only its size; an unverified state shows empty text.
    if (verified && !siLabsSelected()) {
        try {
            text = QString::fromStdString(ui::HostOptions::FileSummary(pylonX_->GetFileID().toStdString(),
                                                                        pylonX_->GetFileBaseNumber().toStdString(),
                                                                        pylonX_->FileSize()));
        } catch (const Error&) {
            // A family whose files carry no identity still shows the size it read.
            text = QString::fromStdString(ui::HostOptions::FileSummary("", "", pylonX_->control().FileSize()));
        }
    } else if (verified) {
        text = QString::fromStdString(ui::HostOptions::FileSummary("", "", siLabs_->FileSize()));
    }
    summary_->setText(text);
}

QString HostWindow::summaryText() const { return summary_->text(); }

void HostWindow::refreshPorts() {
    // The typed text survives clear(), and a running simulator's path replaces it. Each entry
    // carries its port number as data and the port description as tooltip.
    QString typed = port_->currentText();
    port_->clear();
    for (const PortInfo& p : ListSerialPorts()) {
        port_->addItem(QString::fromStdString(p.device), p.number);
        port_->setItemData(port_->count() - 1, QString::fromStdString(p.description), Qt::ToolTipRole);
    }
    if (simDevice_ && simDevice_->running()) typed = QString::fromStdString(simDevice_->slavePath());
    if (!typed.isEmpty()) port_->setEditText(typed);
}

void HostWindow::setPortText(const QString& text) { port_->setEditText(text); }
void HostWindow::setFile(const QString& path) { file_->setText(path); }
void HostWindow::setBootFile(const QString& path) { bootFile_->setText(path); }

bool HostWindow::selectModel(int value) {
    // Returns false, leaving the selection alone, when no entry carries this value.
    int index = model_->findData(value);
    if (index < 0) return false;
    model_->setCurrentIndex(index);
    return true;
}

bool HostWindow::siLabsSelected() const { return model_->currentData().toInt() == kSiLabsEntry; }

ControlWidget& HostWindow::currentControl() {
    // The kSiLabsEntry value selects the coprocessor control; every other model uses the main one.
    return siLabsSelected() ? static_cast<ControlWidget&>(*siLabs_) : static_cast<ControlWidget&>(*pylonX_);
}

void HostWindow::modelChanged() {
    // A model change voids the verify just as a file change does, then shows the matching control
    // page.
    verified_ = false;
    showSummary(false);
    controls_->setCurrentWidget(&currentControl());
    if (!siLabsSelected()) {
        // A new model makes a new protocol object, which knows no file yet.
        try {
            pylonX_->setScannerModel(model_->currentData().toInt());
        } catch (const Error& e) {
            showError(tr("The model could not be selected."), e);
        }
    }
    // When simulation is on, the simulator is rebuilt for the new model.
    if (simulated_) startSimulator();
    updateButtons();
}

bool HostWindow::applyPort() {
    const QString text = port_->currentText().trimmed();
    ControlWidget& control = currentControl();
    auto setNumber = [&](int number) {
        if (siLabsSelected())
            siLabs_->setComPort(number);
        else
            pylonX_->setComPort(number);
    };
    try {
        bool isNumber = false;
        int number = text.toInt(&isNumber);
        int listed = port_->findText(text);
        // A listed entry sets the port number from its data and also the device path to its text,
        // so the control opens the listed device. A bare number such as '3' that is not listed
        // sets ComPort 3 and clears any path. Other text, such as a pseudo-terminal path, sets
        // only the path, and empty text asks for a port and fails.
        if (listed >= 0) {
            setNumber(port_->itemData(listed).toInt());
            control.setDevicePath(text);
        } else if (isNumber) {
            setNumber(number);
            control.setDevicePath(QString());
        } else if (!text.isEmpty()) {
            control.setDevicePath(text);
        } else {
            QMessageBox::information(this, tr("Vantor"), tr("Choose the serial port that the scanner is connected to."));
            return false;
        }
    } catch (const Error& e) {
        // A control that refuses the number or path shows the error, and the caller's action does
        // not run.
        showError(tr("The port could not be selected."), e);
        return false;
    }
    return true;
}

bool HostWindow::applyOptions() {
    using Id = ui::HostOptions::Id;
    // Both fields parse to optional values. The coprocessor path ignores them, so only the main
    // control refuses an unparsable one, naming the boot baud first when both fail.
    const auto baud = ui::HostOptions::ParseBootBaud(bootBaud_->text().toStdString());
    const auto bytes = ui::HostOptions::ParseBytesPerWrite(bytesPerWrite_->text().toStdString());
    if (!siLabsSelected() && (!baud || !bytes)) {
        QMessageBox::information(this, tr("Vantor"),
                                 QString::fromStdString(ui::HostOptions::Problem(!baud ? Id::BootBaud : Id::BytesPerWrite)));
        return false;
    }
    pylonX_->setUserMode(userMode_->isChecked());
    pylonX_->setInternalMode(internalMode_->isChecked());
    pylonX_->setEraseAll(eraseAll_->isChecked());
    // A boot baud is applied only when positive; otherwise the control's current rate is left as
    // it is.
    if (baud && *baud > 0) pylonX_->setBootFlashBaudRate(*baud);
    return true;
}

void HostWindow::verifyFile() {
    // Runs only when idle and when the port could be handed to the shown control.
    if (busy_ || !applyPort()) return;
    const QString file = file_->text().trimmed();
    if (file.isEmpty()) {
        QMessageBox::information(this, tr("Vantor"), tr("Choose the firmware file first."));
        return;
    }
    bool save = saveFile_->isChecked();
    bool ok = false;
    if (siLabsSelected()) {
        try {
            // The coprocessor's verify raises its errors, which are shown in a box and leave ok
            // false.
            ok = siLabs_->VerifyFileEx2(file, coProcessor_->isChecked(), QString(), save);
        } catch (const Error& e) {
            showError(tr("An error was encountered while trying to verify the file."), e);
        }
    } else {
        // Options are applied before the main control's verify; if they fail to parse, the verify
        // does not run and the earlier verified state stays.
        if (!applyOptions()) return;
        ok = pylonX_->VerifyFileEx(file, coProcessor_->isChecked(), save);
    }
    // The result alone decides verified_, so a failed verify also disables Flash.
    verified_ = ok;
    showSummary(ok);
    log(ok ? tr("File accepted: %1").arg(file) : tr("File not accepted: %1").arg(file));
    statusBar()->showMessage(ok ? tr("The file is ready; press Flash to update the scanner.")
                                : tr("The file was not accepted."));
    updateButtons();
}

void HostWindow::flash() {
    // Flash needs an idle window and a verify since the last change of file or model.
    if (busy_ || !verified_ || !applyPort()) return;
    log(tr("Flash begins"));
    bool ok = false;
    if (siLabsSelected()) {
        ok = siLabs_->DownloadSoftware();
    } else {
        if (!applyOptions()) return;
        // Parsing again gives the byte count; value_or(0) turns an absent one into 0.
        const int bytes = ui::HostOptions::ParseBytesPerWrite(bytesPerWrite_->text().toStdString()).value_or(0);
        // One recording object is made on the first flash and reused for each later one.
        if (!record_) record_ = std::make_unique<HostRecording>(pylonX_->control(), "qt", "");
        // The option text recorded with the run: 64 bytes with user mode and erase all checked
        // gives '--bytes-per-write=64 --user-mode --erase-all'; a count is written only above 1.
        std::string options = bytes > 1 ? "--bytes-per-write=" + std::to_string(bytes) : "";
        for (auto [box, text] : {std::pair{userMode_, "--user-mode"}, {eraseAll_, "--erase-all"},
                                 {internalMode_, "--internal"}, {coProcessor_, "--coprocessor"}})
            if (box->isChecked()) options += (options.empty() ? "" : " ") + std::string(text);
        record_->begin(port_->currentText().trimmed().toStdString(), file_->text().trimmed().toStdString(),
                       bootFile_->text().trimmed().toStdString(), options);
        // A positive count picks FlashScannerEx3 with that count; 0 picks FlashScannerEx2, which
        // takes no count.
        ok = bytes > 0 ? pylonX_->FlashScannerEx3(coProcessor_->isChecked(), bootFile_->text().trimmed(),
                                                  static_cast<qint16>(bytes))
                       : pylonX_->FlashScannerEx2(coProcessor_->isChecked(), bootFile_->text().trimmed());
        // finish returns empty text when the record was kept, else the problem, which is logged in
        // place of the record's location.
        std::string problem = record_->finish(ok);
        log(problem.empty() ? tr("Recorded in %1").arg(QString::fromStdString(record_->where()))
                            : QString::fromStdString(problem));
    }
    log(ok ? tr("Flash succeeded") : tr("Flash did not succeed"));
    statusBar()->showMessage(ok ? tr("The scanner was updated.") : tr("The scanner was not updated."));
}

void HostWindow::cancel() {
    // Cancel acts only while busy, that is while the flash runs further up the stack and the event
    // loop hands out turns, and only for the main control.
    if (!busy_ || siLabsSelected()) return;
    pylonX_->CancelFlash();
    log(tr("Cancel requested: the flash stops before its next attempt to enter flash mode"));
}

void HostWindow::setBusy(bool busy) {
    busy_ = busy;
    updateButtons();
    // The close is queued rather than called: busyChanged(false) comes from an Operation's
    // destructor, and the window must close after that work returns.
    if (!busy && closeAfterRun_) QTimer::singleShot(0, this, &QWidget::close);
}

void HostWindow::updateButtons() {
    for (QWidget* w : std::initializer_list<QWidget*>{port_, model_, file_, bootFile_, userMode_, internalMode_,
                                                      eraseAll_, coProcessor_, saveFile_, bytesPerWrite_, bootBaud_})
        w->setEnabled(!busy_);
    verify_->setEnabled(!busy_);
    flash_->setEnabled(!busy_ && verified_);
    // Only the main control can be stopped, and only while it runs.
    cancel_->setEnabled(busy_ && !siLabsSelected());
    // This second pass must follow the first: it disables, for the coprocessor, the options it
    // does not use, and swapping the passes would enable those fields again.
    for (QWidget* w :
         std::initializer_list<QWidget*>{bootFile_, userMode_, internalMode_, eraseAll_, bytesPerWrite_, bootBaud_})
        w->setEnabled(!busy_ && !siLabsSelected());
}

void HostWindow::closeEvent(QCloseEvent* event) {
    if (busy_) {
        // The control is in the middle of its work further up this thread's stack: the window closes
        // once that work has returned, never under it.
        event->ignore();
        if (siLabsSelected()) {
            statusBar()->showMessage(tr("The coprocessor is being updated: wait for it to end before closing."));
            return;
        }
        // A close already pending ignores repeated requests; otherwise the user is asked, with No
        // as the default.
        if (closeAfterRun_ ||
            QMessageBox::question(this, tr("Vantor"), QString::fromStdString(ui::HostOptions::kCloseQuestion),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return;
        // Setting the flag before cancel lets setBusy close the window once the run returns.
        closeAfterRun_ = true;
        cancel();
        return;
    }
    QMainWindow::closeEvent(event);
}

QString HostWindow::logText() const { return log_->toPlainText(); }

void HostWindow::log(const QString& line) {
    // Each line is stamped with the local time, as in '14:03:07 Flash begins'.
    log_->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + line);
}

void HostWindow::showError(const QString& firstLine, const Error& e) {
    // The box shows the caption, then the error's number, source and description, each on its own
    // line.
    QMessageBox::warning(this, tr("Vantor"),
                         QStringLiteral("%1\nError Number: %2\nError Source: %3\nError Description: %4")
                             .arg(firstLine)
                             .arg(e.number)
                             .arg(QString::fromStdString(e.source), QString::fromStdString(e.description)));
}

void HostWindow::setSimulated(bool on) {
    // Turning simulation on starts a simulator for the current model at once; turning it off stops
    // it.
    simulated_ = on;
    if (on)
        startSimulator();
    else
        stopSimulator();
}

void HostWindow::startSimulator() {
    // Any earlier simulator is stopped first, so at most one runs.
    stopSimulator();
    if (siLabsSelected()) {
        log(tr("No simulated coprocessor here: its loader wakes on a break, which a pseudo-terminal cannot carry."));
        return;
    }
    const int model = model_->currentData().toInt();
    simModel_ = sim::MakeDeviceModel(model, sim::DeviceOptions{});
    // MakeDeviceModel yields null for a model with no simulator, and the port text is then left
    // alone.
    if (!simModel_) {
        log(tr("No simulator for %1 yet.").arg(model_->currentText()));
        return;
    }
    simDevice_ = std::make_unique<sim::PtyDevice>(*simModel_);
    try {
        simDevice_->start();
    } catch (const std::exception& e) {
        log(tr("The simulator could not start: %1").arg(QString::fromLocal8Bit(e.what())));
        // A failed start is logged, and both device and model are released.
        stopSimulator();
        return;
    }
    const QString path = QString::fromStdString(simDevice_->slavePath());
    // On success the port field takes the simulator's slave path, so Verify and Flash use it.
    port_->setEditText(path);
    log(tr("Simulated %1 on %2").arg(model_->currentText(), path));
}

void HostWindow::stopSimulator() {
    // The device runs the model on its own thread: stop it before the model goes.
    if (simDevice_) simDevice_->stop();
    simDevice_.reset();
    simModel_.reset();
}

}  // namespace vantor
