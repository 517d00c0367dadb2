#pragma once
#include <QString>
#include <QWidget>
#include <memory>

#include "QtHost.h"

namespace vantor {

class clsComm;
class Error;

// What the two control widgets share: the turn-taking around every operation of the control they
// own, the busy state that a host window watches, the choice of a device path for the control's
// serial object, and the signal that stands for an error that the property system cannot pass on.
class ControlWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // True while one of the control's operations runs (the event loop gets turns meanwhile).
    bool busy() const { return busyDepth_ > 0; }

    // Opens this device instead of the one that ComPort names (a pseudo-terminal, a by-id link);
    // an empty path returns to ComPort. Has no effect on a serial object that is not a local port.
    void setDevicePath(const QString& path);
    QString devicePath() const;

signals:
    void busyChanged(bool busy);
    // A value written or read through the property system failed.
    void PropertyError(int number, const QString& source, const QString& description);

protected:
    explicit ControlWidget(QWidget* parent);

    virtual std::shared_ptr<clsComm> serialObject() const = 0;
    void reportPropertyError(const Error& e);

    // One operation of the control: the Qt host is in place with this widget as the owner of its
    // boxes, the widget is busy, and the display is drawn as the operation left it.
    class Operation {
    public:
        explicit Operation(ControlWidget& w);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        ControlWidget& w_;
        QtHost::Scope scope_;
    };

private:
    int busyDepth_ = 0;
};

}  // namespace vantor
