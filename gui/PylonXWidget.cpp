#include "PylonXWidget.h"

#include <QPaintEvent>
#include <QPainter>

#include "QtHost.h"
#include "StepPainter.h"
#include "platform/Error.h"

namespace vantor {

namespace {

// Where the containers stand, in twips. The elements inside them carry their own places in the
// display model: the heading in fraFlash, the rows in Frame1, the verify label and bar in fraVerify.
struct TwipRect {
    int left, top, width, height;
    QRect pixels() const { return StepPainter::Twips(left, top, width, height); }
};
constexpr TwipRect kFraFlash{0, 0, 4440, 3120};
constexpr TwipRect kFrame1{120, 240, 4200, 2760};  // inside fraFlash
constexpr TwipRect kFraVerify{0, 0, 4440, 1095};
constexpr int kStepLabelWidth = 2160;
constexpr int kVerifyLabelWidth = 3495;

QRect labelRect(QPoint origin, const Label& l, int widthTwips) {
    return QRect(origin + QPoint(StepPainter::Twips(l.left), StepPainter::Twips(l.top)),
                 QSize(StepPainter::Twips(widthTwips), StepPainter::Twips(StepPainter::kRowHeight)));
}

QRect barRect(QPoint origin, const ProgressBar& b) {
    return QRect(origin + QPoint(StepPainter::Twips(b.left), StepPainter::Twips(b.top)),
                 QSize(StepPainter::Twips(b.width), StepPainter::Twips(StepPainter::kRowHeight)));
}

void paintLabel(StepPainter& sp, QPoint origin, const Label& l, int widthTwips) {
    if (l.visible) sp.label(labelRect(origin, l, widthTwips), QString::fromStdString(l.text), StepPainter::Colour(l.color));
}

void paintBar(StepPainter& sp, QPoint origin, const ProgressBar& b) {
    if (b.visible) sp.progressBar(barRect(origin, b), b.value);
}

void paintFlashFrame(QPainter& p, StepPainter& sp, const QWidget& w, const StepDisplay& d) {
    const QRect outer = kFraFlash.pixels();
    p.fillRect(outer, w.palette().color(QPalette::Window));
    const Label& h = d.lblHeading;
    if (h.visible)
        sp.captionedFrame(outer, QString::fromStdString(h.text),
                          QPoint(StepPainter::Twips(h.left), StepPainter::Twips(h.top)), StepPainter::Colour(h.color));
    else
        sp.frame(outer);
    if (!d.Frame1.visible) return;
    const QRect inner = kFrame1.pixels().translated(outer.topLeft());
    sp.frame(inner);
    const QPoint o = inner.topLeft();
    for (const Label& l : d.lblStep) paintLabel(sp, o, l, kStepLabelWidth);
    paintLabel(sp, o, d.lblFileProgress, kStepLabelWidth);
    paintBar(sp, o, d.BootDownloadProgress);
    paintBar(sp, o, d.OverallProgress);
    paintBar(sp, o, d.DownloadProgress);
    // A bar reaches under its row's mark (2520 + 1455 > 3720); the mark, once shown, stays in view.
    for (const StepImage& img : d.imgStep) {
        if (!img.visible) continue;
        QPoint at = o + QPoint(StepPainter::Twips(img.left), StepPainter::Twips(img.top));
        if (img.check)
            sp.check(at);
        else
            sp.cross(at);
    }
}

void paintVerifyFrame(QPainter& p, StepPainter& sp, const QWidget& w, const StepDisplay& d) {
    const QRect r = kFraVerify.pixels();
    p.fillRect(r, w.palette().color(QPalette::Window));
    sp.frame(r);
    paintLabel(sp, r.topLeft(), d.Label1, kVerifyLabelWidth);
    paintBar(sp, r.topLeft(), d.VerifyProgress);
}

}  // namespace

// Turns the control's events into the widget's signals. The display that a progress event moved is
// drawn at the control's next turn for the host, or when the operation ends.
class PylonXWidget::Events : public PylonXEvents {
public:
    explicit Events(PylonXWidget& w) : w_(w) {}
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
    Operation op(*this);
    return f(*control_);
}

PylonXWidget::PylonXWidget(QWidget* parent, PylonX::CommFactory makeComm, PylonX::ProtocolMaker makeProtocol)
    : ControlWidget(parent), events_(std::make_unique<Events>(*this)) {
    {
        // A control that cannot initialise says so in a box, over this widget.
        QtHost::Scope scope(this);
        control_ = std::make_unique<PylonX>(std::move(makeComm), std::move(makeProtocol));
    }
    control_->setEvents(events_.get());
}

PylonXWidget::~PylonXWidget() {
    control_->setEvents(nullptr);
    control_.reset();
}

QSize PylonXWidget::sizeHint() const { return kFraFlash.pixels().size(); }

void PylonXWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    StepPainter sp(p, *this);
    const StepDisplay& d = control_->display();
    if (d.fraVerify.visible) paintVerifyFrame(p, sp, *this, d);
    // Drawn last: a sequence that leaves the verify frame up still shows where it stands.
    if (d.fraFlash.visible) paintFlashFrame(p, sp, *this, d);
}

void PylonXWidget::setScannerModel(int32_t value) {
    control_->setScannerModel(value);
    update();
}

void PylonXWidget::writeScannerModel(int value) {
    try {
        setScannerModel(value);
    } catch (const Error& e) {
        reportPropertyError(e);
    }
}

void PylonXWidget::writeComPort(int value) {
    try {
        setComPort(value);
    } catch (const Error& e) {
        reportPropertyError(e);
    }
}

int PylonXWidget::readFileSize() {
    try {
        return FileSize();
    } catch (const Error& e) {
        reportPropertyError(e);
        return 0;
    }
}

void PylonXWidget::CancelFlash() { control_->CancelFlash(); }

bool PylonXWidget::FlashScanner() {
    return run([](PylonX& c) { return c.FlashScanner(); });
}
bool PylonXWidget::FlashScannerEx(bool co) {
    return run([&](PylonX& c) { return c.FlashScannerEx(co); });
}
bool PylonXWidget::FlashScannerEx2(bool co, const QString& boot) {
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
    return run([&](PylonX& c) { return c.VerifyFile(file.toStdString()); });
}
bool PylonXWidget::VerifyFile(const QString& file, bool& SaveFile) {
    return run([&](PylonX& c) { return c.VerifyFile(file.toStdString(), SaveFile); });
}
bool PylonXWidget::VerifyFileEx(const QString& file, bool co) {
    return run([&](PylonX& c) { return c.VerifyFileEx(file.toStdString(), co); });
}
bool PylonXWidget::VerifyFileEx(const QString& file, bool co, bool& SaveFile) {
    return run([&](PylonX& c) { return c.VerifyFileEx(file.toStdString(), co, SaveFile); });
}
bool PylonXWidget::VerifyFileEx2(const QString& file, bool co, const QString& id) {
    return run([&](PylonX& c) { return c.VerifyFileEx2(file.toStdString(), co, id.toStdString()); });
}
bool PylonXWidget::VerifyFileEx2(const QString& file, bool co, const QString& id, bool& SaveFile) {
    return run([&](PylonX& c) { return c.VerifyFileEx2(file.toStdString(), co, id.toStdString(), SaveFile); });
}

}  // namespace vantor
