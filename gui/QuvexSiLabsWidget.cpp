#include "QuvexSiLabsWidget.h"

#include <QPaintEvent>
#include <QPainter>

#include "StepPainter.h"
#include "platform/Error.h"

namespace vantor {

namespace {

// The coprocessor control's surface, in twips, laid out like the main control's step display: a
// frame captioned by the heading, an inner frame with one row per step, the result marks in a column
// on the right and the progress bar beside the download row, clear of the mark that ends that row.
struct TwipRect {
    int left, top, width, height;
    QRect pixels() const { return StepPainter::Twips(left, top, width, height); }
};
constexpr TwipRect kOuterFrame{0, 0, 4440, 3120};
constexpr TwipRect kInnerFrame{120, 240, 4200, 2760};  // inside the outer frame
constexpr int kHeadingLeft = 240;
constexpr int kHeadingTop = 0;
constexpr int kLabelLeft = 240;
constexpr int kLabelWidth = 1860;
constexpr int kRowTop[4] = {360, 960, 1560, 2160};
constexpr int kMarkLeft = 3720;
constexpr int kBarLeft = 2160;
constexpr int kDownloadRow = 2;

const QColor kEnabledText(0, 0, 0);
// A disabled caption, greyed out as the system draws it.
const QColor kDisabledText(128, 128, 128);

QPoint rowPoint(QPoint origin, int leftTwips, int row) {
    return origin + QPoint(StepPainter::Twips(leftTwips), StepPainter::Twips(kRowTop[row]));
}

void paintMark(StepPainter& sp, QPoint at, const SiLabsImage& img) {
    if (!img.visible) return;
    if (img.ok)
        sp.check(at);
    else
        sp.cross(at);
}

}  // namespace

template <typename F>
auto QuvexSiLabsWidget::run(F&& f) {
    Operation op(*this);
    return f(*control_);
}

QuvexSiLabsWidget::QuvexSiLabsWidget(QWidget* parent, QuvexSiLabs::CommFactory makeComm)
    : ControlWidget(parent), control_(std::make_unique<QuvexSiLabs>(std::move(makeComm))) {}

QuvexSiLabsWidget::~QuvexSiLabsWidget() = default;

QSize QuvexSiLabsWidget::sizeHint() const { return kOuterFrame.pixels().size(); }

void QuvexSiLabsWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    StepPainter sp(p, *this);
    const SiLabsDisplay& d = control_->display();
    const QRect outer = kOuterFrame.pixels();
    p.fillRect(outer, palette().color(QPalette::Window));
    sp.captionedFrame(outer, QString::fromStdString(d.lblFormHeading.text),
                      QPoint(StepPainter::Twips(kHeadingLeft), StepPainter::Twips(kHeadingTop)),
                      d.lblFormHeading.enabled ? kEnabledText : kDisabledText);
    const QRect inner = kInnerFrame.pixels().translated(outer.topLeft());
    sp.frame(inner);
    const QPoint o = inner.topLeft();

    const auto steps = d.steps();
    for (int row = 0; row < 4; ++row) {
        const SiLabsLabel& l = *steps[row];
        QRect r(rowPoint(o, kLabelLeft, row),
                QSize(StepPainter::Twips(kLabelWidth), StepPainter::Twips(StepPainter::kRowHeight)));
        sp.label(r, QString::fromStdString(l.text), l.enabled ? kEnabledText : kDisabledText);
    }
    // Each step's check and cross share the step's place; only one of them is ever shown.
    paintMark(sp, rowPoint(o, kMarkLeft, 0), d.imgScannerPGMOK);
    paintMark(sp, rowPoint(o, kMarkLeft, 0), d.imgScannerPGMFail);
    paintMark(sp, rowPoint(o, kMarkLeft, 1), d.imgEraseOK);
    paintMark(sp, rowPoint(o, kMarkLeft, 1), d.imgEraseFail);
    paintMark(sp, rowPoint(o, kMarkLeft, 2), d.imgPercentageOK);
    paintMark(sp, rowPoint(o, kMarkLeft, 2), d.imgPercentageFail);
    paintMark(sp, rowPoint(o, kMarkLeft, 3), d.imgScannerScanOK);

    if (d.progress.visible)
        sp.progressBar(QRect(rowPoint(o, kBarLeft, kDownloadRow),
                             QSize(StepPainter::Twips(d.progress.width), StepPainter::Twips(StepPainter::kRowHeight))),
                       d.progress.value);
}

void QuvexSiLabsWidget::writeComPort(int value) {
    try {
        setComPort(value);
    } catch (const Error& e) {
        reportPropertyError(e);
    }
}

void QuvexSiLabsWidget::WriteBytes(int32_t ToWrite, int32_t NumBytes) {
    run([&](QuvexSiLabs& c) { c.WriteBytes(ToWrite, NumBytes); });
}
void QuvexSiLabsWidget::WriteBytesWithDelay(int32_t ToWrite, int32_t NumBytes) {
    run([&](QuvexSiLabs& c) { c.WriteBytesWithDelay(ToWrite, NumBytes); });
}
bool QuvexSiLabsWidget::VerifyFileEx2(const QString& file, bool co, const QString& id, bool SaveFile) {
    return run([&](QuvexSiLabs& c) { return c.VerifyFileEx2(file.toStdString(), co, id.toStdString(), SaveFile); });
}
bool QuvexSiLabsWidget::Verify(const QString& file) {
    return run([&](QuvexSiLabs& c) { return c.Verify(file.toStdString()); });
}
void QuvexSiLabsWidget::OldVerify(const QString& file) {
    run([&](QuvexSiLabs& c) { c.OldVerify(file.toStdString()); });
}
bool QuvexSiLabsWidget::FlashScannerEx2(bool co, const QString& pause) {
    return run([&](QuvexSiLabs& c) { return c.FlashScannerEx2(co, pause.toStdString()); });
}
bool QuvexSiLabsWidget::FlashScannerEx3(bool co, const QString& pause, qint16 bytesAtOnce) {
    return run([&](QuvexSiLabs& c) { return c.FlashScannerEx3(co, pause.toStdString(), bytesAtOnce); });
}
bool QuvexSiLabsWidget::DownloadSoftware() {
    return run([](QuvexSiLabs& c) { return c.DownloadSoftware(); });
}

}  // namespace vantor
