/*
 * Holds the shared control-widget behaviour. A device path reaches the serial object only when
 * that object is a local SerialPort. Errors are re-emitted as PropertyError. A nestable busy
 * counter lets only the outermost Operation raise and lower busyChanged.
 */
#include "ControlWidget.h"

#include "StepPainter.h"
#include "comm/SerialPort.h"
#include "platform/Error.h"

namespace vantor {

ControlWidget::ControlWidget(QWidget* parent) : QWidget(parent) { setFont(StepPainter::ControlFont()); }

void ControlWidget::setDevicePath(const QString& path) {
    if (auto port = std::dynamic_pointer_cast<SerialPort>(serialObject()))
        port->setDevicePath(path.toStdString());
}

QString ControlWidget::devicePath() const {
    if (auto port = std::dynamic_pointer_cast<SerialPort>(serialObject()))
        return QString::fromStdString(port->devicePath());
    return {};
}

void ControlWidget::reportPropertyError(const Error& e) {
    emit PropertyError(e.number, QString::fromStdString(e.source), QString::fromStdString(e.description));
}

ControlWidget::Operation::Operation(ControlWidget& w) : w_(w), scope_(&w) {
    // Only the outermost of nested operations emits, so a host sees one true and one false however
    // deep the nesting goes.
    if (w_.busyDepth_++ == 0) emit w_.busyChanged(true);
}

ControlWidget::Operation::~Operation() {
    // A repaint is asked for on every exit, including one by exception, before busy may turn
    // false.
    w_.update();
    if (--w_.busyDepth_ == 0) emit w_.busyChanged(false);
}

}  // namespace vantor
