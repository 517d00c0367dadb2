/*
 * Wraps a QuvexSiLabs as a widget with the same run helper as the flash control: each call
 * constructs an Operation on this widget, runs a lambda on the control and returns its result. The
 * control is built in the member initialiser, outside any QtHost::Scope, and no event adapter is
 * attached. paintEvent draws the control's display through layout_ and StepPainter. Of these
 * methods, only VerifyFileEx2 changes the layout's download byte count.
 */
#include "QuvexSiLabsWidget.h"

#include <QPaintEvent>
#include <QPainter>
#include <chrono>

#include "StepPainter.h"
#include "platform/Error.h"

namespace vantor {

namespace {

// Monotonic seconds with an arbitrary epoch. The value is only meaningful next to other readings
// of the same clock.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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

QSize QuvexSiLabsWidget::sizeHint() const {
    const ui::TwipRect r = ui::StepLayout::Surface();
    return StepPainter::Twips(r.left, r.top, r.width, r.height).size();
}

void QuvexSiLabsWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    StepPainter(p, *this).draw(layout_.items(control_->display(), steadySeconds()));
}

// The property system cannot receive an exception, so an Error from setComPort goes to
// reportPropertyError.
void QuvexSiLabsWidget::writeComPort(int value) {
    try {
        setComPort(value);
    } catch (const Error& e) {
        reportPropertyError(e);
    }
}

void QuvexSiLabsWidget::WriteBytes(int32_t ToWrite, int32_t NumBytes) {
    // With a lambda that returns nothing, run deduces void, so the byte writers return no result.
    run([&](QuvexSiLabs& c) { c.WriteBytes(ToWrite, NumBytes); });
}
void QuvexSiLabsWidget::WriteBytesWithDelay(int32_t ToWrite, int32_t NumBytes) {
    run([&](QuvexSiLabs& c) { c.WriteBytesWithDelay(ToWrite, NumBytes); });
}
bool QuvexSiLabsWidget::VerifyFileEx2(const QString& file, bool co, const QString& id, bool SaveFile) {
    bool ok = run([&](QuvexSiLabs& c) { return c.VerifyFileEx2(file.toStdString(), co, id.toStdString(), SaveFile); });
    // A passing verify sets the control's FileSize and a failing one sets 0. FileSize is read here
    // without a catch, so an Error it throws leaves the method even after a passing verify.
    layout_.setDownloadBytes(ok ? control_->FileSize() : 0);
    return ok;
}
bool QuvexSiLabsWidget::Verify(const QString& file) {
    // Verify and OldVerify leave layout_'s byte count as it was.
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
