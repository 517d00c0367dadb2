/*
 * Wraps a PylonX as a widget and sends every operation through run, which keeps an Operation on
 * this widget alive for one call to the control and returns whatever the lambda returns. The
 * constructor builds the control inside a QtHost::Scope, then attaches an Events object that
 * re-emits each control callback as the widget signal of the same name. Verify calls pass their
 * result through noteFileSize, which stores the accepted file's byte count in layout_. paintEvent
 * asks layout_ for draw items built from the control's display and hands them to StepPainter.
 * Property writers catch Error and pass it to reportPropertyError.
 */
#include "PylonXWidget.h"

#include <QPaintEvent>
#include <QPainter>
#include <chrono>

#include "QtHost.h"
#include "StepPainter.h"
#include "platform/Error.h"

namespace vantor {

namespace {

// Seconds on the monotonic clock. Its epoch is arbitrary, so the value only means something next
// to other readings of the same clock, and it does not jump when the wall clock is set.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Turns the control's events into the widget's signals. The display that a progress event moved is
// drawn at the control's next turn for the host, or when the operation ends.
class PylonXWidget::Events : public PylonXEvents {
public:
    // Holds a reference to the widget, which owns this object through events_, so the widget
    // always outlives it.
    explicit Events(PylonXWidget& w) : w_(w) {}
    // emit calls a directly connected slot before it returns, so such a slot runs before the
    // control goes on with its work.
    void DownloadProgress(float p) override { emit w_.DownloadProgress(p); }
    void BootDownloadProgress(float p) override { emit w_.BootDownloadProgress(p); }
    void FileProgress(float p) override { emit w_.FileProgress(p); }
    void FileVerifyProgress(float p) override { emit w_.FileVerifyProgress(p); }
    void BootDownloadBegin() override { emit w_.BootDownloadBegin(); }
    void BootDownloadComplete() override { emit w_.BootDownloadComplete(); }
    void SoftwareDownloadBegin() override { emit w_.SoftwareDownloadBegin(); }
    void SoftwareDownloadComplete() override { emit w_.SoftwareDownloadComplete(); }

private:
    PylonXWidget& w_;
};

template <typename F>
auto PylonXWidget::run(F&& f) {
    // The Operation lives on the stack until f has returned, so it spans the whole call, including
    // any event-loop turns the control takes inside it. The auto return lets the same helper serve
    // bool and QString operations.
    Operation op(*this);
    return f(*control_);
}

PylonXWidget::PylonXWidget(QWidget* parent, PylonX::CommFactory makeComm, PylonX::ProtocolMaker makeProtocol)
    : ControlWidget(parent), events_(std::make_unique<Events>(*this)) {
    {
        // A control that cannot initialise says so in a box, over this widget.
        QtHost::Scope scope(this);
        // Only the construction runs inside the scope. The scope's destructor at the closing brace
        // puts back whichever host and control were current before.
        control_ = std::make_unique<PylonX>(std::move(makeComm), std::move(makeProtocol));
    }
    // Events are attached only after construction, so nothing the constructor does can reach the
    // signals.
    control_->setEvents(events_.get());
}

PylonXWidget::~PylonXWidget() {
    // Detaches the events before the control is destroyed, so no callback made during its teardown
    // emits a signal on a widget that is already in its destructor.
    control_->setEvents(nullptr);
    control_.reset();
}

QSize PylonXWidget::sizeHint() const {
    // Surface is the layout's whole area in twips. Converting all four values gives the pixel
    // rectangle whose size is the hint, and minimumSizeHint returns the same size.
    const ui::TwipRect r = ui::StepLayout::Surface();
    return StepPainter::Twips(r.left, r.top, r.width, r.height).size();
}

void PylonXWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The steady time is passed alongside the display on every paint, so the items are rebuilt
    // from the control's current state each time.
    StepPainter(p, *this).draw(layout_.items(control_->display(), steadySeconds()));
}

bool PylonXWidget::noteFileSize(bool verified) {
    // The download bar's byte figures count the file that passed; a refused file leaves them out.
    try {
        // Example: a verify that passes on a file the control sizes at 65536 bytes sets 65536. A
        // refused file sets 0, and so does a FileSize call that throws. The verify result itself
        // is returned unchanged.
        layout_.setDownloadBytes(verified ? control_->FileSize() : 0);
    } catch (const Error&) {
        layout_.setDownloadBytes(0);
    }
    return verified;
}

void PylonXWidget::setScannerModel(int32_t value) {
    control_->setScannerModel(value);
    update();
}

// setProperty cannot carry an exception back to its caller, so an Error from the control goes to
// reportPropertyError instead.
void PylonXWidget::writeScannerModel(int value) {
    try {
        setScannerModel(value);
    } catch (const Error& e) {
        reportPropertyError(e);
    }
}

void PylonXWidget::writeComPort(int value) {
    try {
        // The int from the property system widens to setComPort's int64_t.
        setComPort(value);
    } catch (const Error& e) {
        reportPropertyError(e);
    }
}

int PylonXWidget::readFileSize() {
    try {
        // On failure this reports the error and returns 0. A property reader therefore cannot tell
        // a failed read from a size of 0 except by the PropertyError signal.
        return FileSize();
    } catch (const Error& e) {
        reportPropertyError(e);
        return 0;
    }
}

// Unlike the other slots, this does not go through run, so no Operation is created for it.
void PylonXWidget::CancelFlash() { control_->CancelFlash(); }

bool PylonXWidget::FlashScanner() {
    return run([](PylonX& c) { return c.FlashScanner(); });
}
bool PylonXWidget::FlashScannerEx(bool co) {
    return run([&](PylonX& c) { return c.FlashScannerEx(co); });
}
bool PylonXWidget::FlashScannerEx2(bool co, const QString& boot) {
    // toStdString hands the control UTF-8 copies that live until the lambda returns.
    return run([&](PylonX& c) { return c.FlashScannerEx2(co, boot.toStdString()); });
}
bool PylonXWidget::FlashScannerEx3(bool co, const QString& boot, qint16 bytesAtOnce) {
    return run([&](PylonX& c) { return c.FlashScannerEx3(co, boot.toStdString(), bytesAtOnce); });
}
bool PylonXWidget::FlashScannerEx2_KESTREL_BT(bool co, const QString& boot) {
    return run([&](PylonX& c) { return c.FlashScannerEx2_KESTREL_BT(co, boot.toStdString()); });
}

bool PylonXWidget::EnterFlashMode() {
    return run([](PylonX& c) { return c.EnterFlashMode(); });
}
bool PylonXWidget::EnterFlashModeEx(bool co) {
    return run([&](PylonX& c) { return c.EnterFlashModeEx(co); });
}
bool PylonXWidget::EnterFlashModeEx2(bool co, const QString& boot) {
    return run([&](PylonX& c) { return c.EnterFlashModeEx2(co, boot.toStdString()); });
}
bool PylonXWidget::EnterFlashModeEx3(bool co, bool direct, const QString& bootName) {
    return run([&](PylonX& c) { return c.EnterFlashModeEx3(co, direct, bootName.toStdString()); });
}
bool PylonXWidget::ExitFlashMode() {
    return run([](PylonX& c) { return c.ExitFlashMode(); });
}
bool PylonXWidget::TestScannerComm() {
    return run([](PylonX& c) { return c.TestScannerComm(); });
}
QString PylonXWidget::GetScannerID() {
    // fromStdString reads the control's text as UTF-8.
    return run([](PylonX& c) { return QString::fromStdString(c.GetScannerID()); });
}
QString PylonXWidget::GetScannerBaseNumber() {
    return run([](PylonX& c) { return QString::fromStdString(c.GetScannerBaseNumber()); });
}
QString PylonXWidget::GetFileID() {
    return run([](PylonX& c) { return QString::fromStdString(c.GetFileID()); });
}
QString PylonXWidget::GetFileBaseNumber() {
    return run([](PylonX& c) { return QString::fromStdString(c.GetFileBaseNumber()); });
}
bool PylonXWidget::EraseSoftware() {
    return run([](PylonX& c) { return c.EraseSoftware(); });
}
bool PylonXWidget::DownloadSoftware() {
    return run([](PylonX& c) { return c.DownloadSoftware(); });
}
bool PylonXWidget::DownloadTable() {
    return run([](PylonX& c) { return c.DownloadTable(); });
}
QString PylonXWidget::GetScannerID_6208() {
    return run([](PylonX& c) { return QString::fromStdString(c.GetScannerID_6208()); });
}

bool PylonXWidget::VerifyFile(const QString& file) {
    // Every verify overload feeds its result through noteFileSize, so the download bar's byte
    // count follows the last verify, whichever overload made it.
    return noteFileSize(run([&](PylonX& c) { return c.VerifyFile(file.toStdString()); }));
}
bool PylonXWidget::VerifyFile(const QString& file, bool& SaveFile) {
    // SaveFile is captured by reference and passed on to the control, so whatever the control
    // stores there reaches the caller.
    return noteFileSize(run([&](PylonX& c) { return c.VerifyFile(file.toStdString(), SaveFile); }));
}
bool PylonXWidget::VerifyFileEx(const QString& file, bool co) {
    return noteFileSize(run([&](PylonX& c) { return c.VerifyFileEx(file.toStdString(), co); }));
}
bool PylonXWidget::VerifyFileEx(const QString& file, bool co, bool& SaveFile) {
    return noteFileSize(run([&](PylonX& c) { return c.VerifyFileEx(file.toStdString(), co, SaveFile); }));
}
bool PylonXWidget::VerifyFileEx2(const QString& file, bool co, const QString& id) {
    return noteFileSize(run([&](PylonX& c) { return c.VerifyFileEx2(file.toStdString(), co, id.toStdString()); }));
}
bool PylonXWidget::VerifyFileEx2(const QString& file, bool co, const QString& id, bool& SaveFile) {
    return noteFileSize(run([&](PylonX& c) { return c.VerifyFileEx2(file.toStdString(), co, id.toStdString(), SaveFile); }));
}

}  // namespace vantor
