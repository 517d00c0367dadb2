// The widget's boxes and questions are real modal Qt message boxes, answered here as a person would.
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include "BoxAnswerer.h"
#include "GuiFixture.h"
#include "PylonXWidget.h"
#include "QtHost.h"
#include "platform/Error.h"
#include "sim/VirtualComm.h"
#include "support/SRecordWriter.h"
#include "support/ScratchFolder.h"
#include "support/ScriptedHost.h"

namespace vantor::testing {
namespace {

const QString kRefusal =
    "The file selected does not contain software for the selected scanner model.  Please select a file for the "
    "selected scanner.";
const QString kQuestion =
    "The file selected does not contain software for the selected scanner model.  Continue anyway?";

class PylonXWidgetBoxesTest : public GuiTest {
protected:
    // A Kestrel file whose identity (0009) the Kestrel model does not take.
    std::string foreignFile() { return folder.write("other.mot", SRecordWriter::file(KestrelImage(0x0009))); }

    ScratchFolder folder;
};

TEST_F(PylonXWidgetBoxesTest, ARefusedFileShowsTheRefusalBoxOverTheHostWindow) {
    QWidget window;
    auto* widget = new PylonXWidget(&window);
    window.show();
    BoxAnswerer boxes;

    EXPECT_FALSE(widget->VerifyFile(QString::fromStdString(foreignFile())));

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kRefusal);
    EXPECT_EQ(boxes.boxes[0].title, QtHost::kTitle);
    EXPECT_EQ(boxes.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(boxes.boxes[0].parent, &window);
}

TEST_F(PylonXWidgetBoxesTest, AnInHouseHostIsAskedAndTheAnswerDecides) {
    for (bool yes : {true, false}) {
        PylonXWidget widget;
        widget.setInternalMode(true);
        BoxAnswerer boxes;
        boxes.answers = {yes};

        EXPECT_EQ(widget.VerifyFile(QString::fromStdString(foreignFile())), yes);

        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, kQuestion);
        EXPECT_EQ(boxes.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    }
}

TEST_F(PylonXWidgetBoxesTest, TheHostInPlaceBeforeAnOperationIsBackAfterIt) {
    ScriptedHost scripted;
    setHost(&scripted);
    PylonXWidget widget;
    BoxAnswerer boxes;
    widget.VerifyFile(QString::fromStdString(foreignFile()));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(scripted.boxes.empty());
    EXPECT_EQ(&host(), &scripted);
}

TEST_F(PylonXWidgetBoxesTest, CancelDuringTheRetriesEndsTheFlashAfterTheWait) {
    // Virtual time: the scanner never answers, every attempt times out at once and the five-second
    // pause between attempts costs nothing, while the Qt event loop still gets its turns.
    VirtualClock clock;
    setClock(&clock);
    auto line = std::make_shared<sim::VirtualComm>(clock);
    PylonXWidget widget(nullptr, [line] { return line; });
    widget.show();
    BoxAnswerer boxes;
    ASSERT_TRUE(widget.VerifyFile(QString::fromStdString(
        folder.write("fw.mot", SRecordWriter::file(KestrelImage(0x000A))))));

    // The host's Cancel button, pressed once the first attempt has failed: the click reaches the
    // widget only through the event loop, during the pause before the next attempt.
    QPushButton cancel("Cancel");
    QObject::connect(&cancel, &QPushButton::clicked, &widget, &PylonXWidget::CancelFlash);
    QSignalSpy begins(&widget, &PylonXWidget::BootDownloadBegin);
    QSignalSpy completes(&widget, &PylonXWidget::BootDownloadComplete);
    double clickedAt = 0;
    QObject::connect(&widget, &PylonXWidget::BootDownloadComplete, [&] {
        QTimer::singleShot(0, &cancel, [&] {
            clickedAt = clock.now();
            cancel.click();
        });
    });

    EXPECT_FALSE(widget.FlashScanner());

    ASSERT_EQ(boxes.texts(), std::vector<QString>{"Flash procedure canceled."});
    EXPECT_EQ(begins.count(), 1);
    EXPECT_EQ(completes.count(), 1);
    EXPECT_GT(clickedAt, 0);
    // The pause ran to its end before the flag was seen.
    EXPECT_GE(clock.now() - clickedAt, 4.0);
    EXPECT_FALSE(module().gCancelFlash);
    // Stopped on request: no row is marked failed.
    for (const StepImage& img : widget.display().imgStep) EXPECT_FALSE(img.visible) << img.name;
    EXPECT_EQ(widget.display().lblStep[0].color, kRed);
    EXPECT_FALSE(line->PortOpen());
}

TEST_F(PylonXWidgetBoxesTest, ARefusedModelIsPassedOnInCodeAndSignalledThroughTheProperty) {
    PylonXWidget widget;
    QSignalSpy errors(&widget, &PylonXWidget::PropertyError);
    EXPECT_THROW(widget.setScannerModel(0), Error);
    widget.setProperty("ScannerModel", 0);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toInt(), 1);
    EXPECT_EQ(errors[0][1].toString(), "PylonX.ScannerModel");
    EXPECT_EQ(errors[0][2].toString(), "The selected scanner model does not support flash updates.");
    EXPECT_EQ(widget.property("ScannerModel").toInt(), 0);

    widget.setProperty("ComPort", 40000);
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors[1][0].toInt(), 6);
    widget.setProperty("ComPort", 7);
    EXPECT_EQ(widget.ComPort(), 7);
    EXPECT_EQ(errors.count(), 2);
}

}  // namespace
}  // namespace vantor::testing
