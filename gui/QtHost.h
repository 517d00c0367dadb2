#pragma once
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/Host.h"

namespace vantor {

// The host that the desktop controls put in place while they work: boxes and questions are modal
// Qt message boxes over the control that is running, and a turn for the host is a pass of the Qt
// event loop, after which the running control repaints its step display.
//
// Every public operation of a control widget runs inside a Scope, which installs this host for the
// whole process and restores the previous one when the operation returns, so a test or another
// front end that put its own host in place keeps it.
class QtHost : public Host {
public:
    // The title of every box; the component's own name, as the controls have always shown it.
    static constexpr const char* kTitle = "Vantor";
    // The control gives the host a turn for every byte it waits for; drawing the display that often
    // would cost more than the line. Twenty-five pictures a second keep it moving.
    static constexpr int kRepaintMs = 40;

    static QtHost& instance();

    void doEvents() override;
    void messageBox(const std::string& text) override;
    bool askYesNo(const std::string& text) override;

    // The control widget whose operation is running, or null.
    QWidget* current() const { return current_; }

    // The text of a box as Qt shows it: the control separates lines with carriage return and line
    // feed, Qt with a line feed alone.
    static QString boxText(const std::string& text);

    class Scope {
    public:
        explicit Scope(QWidget* control);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Host* previousHost_;
        QPointer<QWidget> previousControl_;
    };

private:
    QWidget* boxParent() const;

    QPointer<QWidget> current_;
    QElapsedTimer sinceRepaint_;
};

}  // namespace vantor
