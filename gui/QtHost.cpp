/*
 * Implements the Host callbacks with Qt. A single process-wide QtHost, put in place by Scope,
 * repaints the running control at most every kRepaintMs during event-loop turns and shows text as
 * modal boxes over that control's window.
 */
#include "QtHost.h"

#include <QApplication>
#include <QMessageBox>

namespace vantor {

QtHost& QtHost::instance() {
    static QtHost host;
    return host;
}

void QtHost::doEvents() {
    // The control changed its display model before it gave us the turn; draw it in this pass.
    if (current_ && (!sinceRepaint_.isValid() || sinceRepaint_.elapsed() >= kRepaintMs)) {
        current_->update();
        sinceRepaint_.start();
    }
    // The event loop runs on every turn, repaint or not, so user input is still handled between
    // repaints.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString QtHost::boxText(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

QWidget* QtHost::boxParent() const {
    if (current_) return current_->window();
    return QApplication::activeWindow();
}

void QtHost::messageBox(const std::string& text) {
    if (current_) current_->update();
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kTitle), boxText(text), QMessageBox::Ok, boxParent());
    box.exec();
}

bool QtHost::askYesNo(const std::string& text) {
    if (current_) current_->update();
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kTitle), boxText(text),
                    QMessageBox::Yes | QMessageBox::No, boxParent());
    box.setDefaultButton(QMessageBox::Yes);
    // Closing the box without an answer is the safe answer.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Saves the host and control that were current before this scope, so nested scopes unwind in
// reverse order. The QPointer reads null if that saved widget was deleted in the meantime.
QtHost::Scope::Scope(QWidget* control) : previousHost_(&host()), previousControl_(instance().current_) {
    instance().current_ = control;
    setHost(&instance());
}

QtHost::Scope::~Scope() {
    instance().current_ = previousControl_;
    setHost(previousHost_);
}

}  // namespace vantor
