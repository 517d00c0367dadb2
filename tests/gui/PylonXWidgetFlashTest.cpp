// A whole flash driven through the widget, as a desktop host does it: the real serial port against
// the simulated Kestrel behind a pseudo-terminal, in real time, with the Qt event loop turning.
#include <QDir>
#include <QSignalSpy>
#include <QStringList>

#include "BoxAnswerer.h"
#include "GuiFixture.h"
#include "PylonXWidget.h"
#include "sim/KestrelModel.h"
#include "sim/PtyDevice.h"
#include "support/SRecordWriter.h"
#include "support/ScratchFolder.h"

namespace vantor::testing {
namespace {

// Counts the times the widget was painted.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class PylonXWidgetFlashTest : public GuiTest {};

TEST_F(PylonXWidgetFlashTest, FlashesTheSimulatedScannerAndEndsWithFourCheckMarks) {
    const Bytes image = KestrelImage(0x000A);
    ScratchFolder folder;
    const std::string mot = folder.write("fw.mot", SRecordWriter::file(image));
    Bytes table(40);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(0xA0 + i);
    folder.write("fw.tab", std::string(table.begin(), table.end()));
    // A short boot loader of the host's own keeps the real-time run short; the built-in one takes
    // seconds to echo byte by byte.
    Bytes boot(96);
    for (size_t i = 0; i < boot.size(); ++i) boot[i] = static_cast<uint8_t>(0x30 + i);
    const std::string bootFile = folder.write("boot.bin", std::string(boot.begin(), boot.end()));

    sim::DeviceOptions options;
    options.id = "000A";
    options.extra["romBaud"] = "38400";
    options.extra["eraseMs"] = "50";
    sim::KestrelModel model(options);
    sim::PtyDevice device(model);
    device.start();

    PylonXWidget widget;
    widget.show();
    PaintCounter painted;
    widget.installEventFilter(&painted);
    widget.setDevicePath(QString::fromStdString(device.slavePath()));
    widget.setProperty("BootFlashBaudRate", 38400);
    ASSERT_EQ(widget.ScannerModel(), 1);

    QStringList events;
    QList<float> download, bootProgress;
    QObject::connect(&widget, &PylonXWidget::BootDownloadBegin, [&] { events << "BootDownloadBegin"; });
    QObject::connect(&widget, &PylonXWidget::BootDownloadComplete, [&] { events << "BootDownloadComplete"; });
    QObject::connect(&widget, &PylonXWidget::SoftwareDownloadBegin, [&] { events << "SoftwareDownloadBegin"; });
    QObject::connect(&widget, &PylonXWidget::SoftwareDownloadComplete, [&] { events << "SoftwareDownloadComplete"; });
    QObject::connect(&widget, &PylonXWidget::DownloadProgress, [&](float p) { download << p; });
    QObject::connect(&widget, &PylonXWidget::BootDownloadProgress, [&](float p) { bootProgress << p; });
    QSignalSpy verifyProgress(&widget, &PylonXWidget::FileVerifyProgress);
    QSignalSpy busy(&widget, &PylonXWidget::busyChanged);

    BoxAnswerer boxes;
    ASSERT_TRUE(widget.VerifyFile(QString::fromStdString(mot)));
    EXPECT_TRUE(widget.display().fraVerify.visible);
    EXPECT_GE(verifyProgress.count(), 2);
    const int paintsBeforeFlash = painted.paints;

    EXPECT_TRUE(widget.FlashScannerEx2(false, QString::fromStdString(bootFile)));
    device.stop();

    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    EXPECT_EQ(device.failure(), "");
    EXPECT_EQ(model.bootImage(), boot);
    EXPECT_EQ(model.programmed(), image);
    EXPECT_TRUE(model.checksumOk());
    EXPECT_EQ(model.table(), table);
    EXPECT_EQ(model.exits(), 1);

    EXPECT_EQ(events, QStringList({"BootDownloadBegin", "BootDownloadComplete", "SoftwareDownloadBegin",
                                   "SoftwareDownloadComplete"}));
    ASSERT_GE(download.size(), 3);
    ASSERT_GE(bootProgress.size(), 3);
    // The download channel runs twice from 0 to 100: the firmware, then the table.
    auto tableStart = std::is_sorted_until(download.begin(), download.end());
    ASSERT_NE(tableStart, download.end());
    EXPECT_EQ(*(tableStart - 1), 100.0f);
    EXPECT_EQ(*tableStart, 0.0f);
    EXPECT_TRUE(std::is_sorted(tableStart, download.end()));
    EXPECT_TRUE(std::is_sorted(bootProgress.begin(), bootProgress.end()));
    EXPECT_EQ(download.back(), 100.0f);
    EXPECT_EQ(bootProgress.back(), 100.0f);
    // Two operations, each busy once.
    ASSERT_EQ(busy.count(), 4);
    EXPECT_FALSE(widget.busy());
    // The display was drawn while the flash ran, not only at its end.
    EXPECT_GE(painted.paints - paintsBeforeFlash, 3);

    const StepDisplay& d = widget.display();
    EXPECT_TRUE(d.fraFlash.visible);
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(d.imgStep[k].visible) << k;
        EXPECT_FALSE(d.imgStep[k + 4].visible) << k;
        EXPECT_EQ(d.lblStep[k].color, kRed) << k;
    }

    // And on the screen: a green mark on each row, no red cross, every label red.
    const QImage shot = Grab(widget);
    for (int row = 0; row < 4; ++row) {
        EXPECT_GT(Count(shot, Px::mark(row), IsGreen), 15) << row;
        EXPECT_EQ(Count(shot, Px::mark(row), IsRed), 0) << row;
        EXPECT_GT(Count(shot, Px::label(row), IsRed), 20) << row;
    }
    // The bars are gone at the end of a successful run.
    for (int row : {0, 2}) EXPECT_TRUE(Plain(shot, Px::barBeforeMark(row))) << row;

    // Kept for the README: the finished display.
    QDir().mkpath(VANTOR_BINARY_DIR "/screenshots");
    EXPECT_TRUE(shot.save(VANTOR_BINARY_DIR "/screenshots/pylonx-finished.png"));
}

}  // namespace
}  // namespace vantor::testing
