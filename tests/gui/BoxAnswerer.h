#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

namespace vantor::testing {

// Answers the modal message boxes that appear while it lives, as a person at the screen would:
// it records each box and presses OK, or for a Yes/No question the next answer from the queue
// (No when the queue is empty). It looks for boxes on a short timer, which runs inside the box's
// own event loop.
class BoxAnswerer {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QWidget* parent = nullptr;
    };

    BoxAnswerer() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    std::vector<Box> boxes;
    std::deque<bool> answers;
    // Called with each box before it is answered (for a test that acts while a box is up).
    std::function<void(const Box&)> onBox;

    std::vector<QString> texts() const {
        std::vector<QString> t;
        for (const Box& b : boxes) t.push_back(b.text);
        return t;
    }

private:
    void poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            Box seen{box->windowTitle(), box->text(), box->standardButtons(), box->parentWidget()};
            boxes.push_back(seen);
            if (onBox) onBox(seen);
            QMessageBox::StandardButton press = QMessageBox::Ok;
            if (!(seen.buttons & QMessageBox::Ok)) {
                bool yes = !answers.empty() && answers.front();
                if (!answers.empty()) answers.pop_front();
                press = yes ? QMessageBox::Yes : QMessageBox::No;
            }
            // Pressing the button hides the box at once, so the next pass does not see it again.
            box->button(press)->click();
        }
    }

    QTimer timer_;
};

}  // namespace vantor::testing
