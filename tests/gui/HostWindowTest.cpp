// The vantor-gui window driven through its buttons, as a user does it.
#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "BoxAnswerer.h"
#include "GuiFixture.h"
#include "HostWindow.h"
#include "PylonXWidget.h"
#include "QuvexSiLabsWidget.h"
#include "VantorVersion.h"
#include "ui/HostOptions.h"
#include "sim/KestrelModel.h"
#include "sim/PtyDevice.h"
#include "support/SRecordWriter.h"
#include "support/ScratchFolder.h"

namespace vantor::testing {
namespace {

// Each test gets its own scratch folder; folder.write returns the path of the file it wrote, which
// is what the tests hand to the window.
class HostWindowTest : public GuiTest {
protected:
    ScratchFolder folder;
};

TEST_F(HostWindowTest, VerifyThenFlashTheSimulatedScannerThroughTheButtons) {
    // Identity 0x000A is the one the Kestrel model takes; the tests below use 0x0009 as the
    // refused one.
    const Bytes image = KestrelImage(0x000A);
    const std::string mot = folder.write("fw.mot", SRecordWriter::file(image));
    const std::string boot = folder.write("boot.bin", std::string(48, '\x5A'));
    sim::DeviceOptions options;
    // romBaud matches the 38400 typed into the boot baud field below; the window's baud and the
    // simulated device's baud must agree.
    options.extra["romBaud"] = "38400";
    options.extra["eraseMs"] = "50";
    sim::KestrelModel model(options);
    sim::PtyDevice device(model);
    // The device runs before the window exists, so its slave path can be typed in as the port.
    device.start();

    HostWindow window;
    window.show();
    ASSERT_TRUE(window.selectModel(1));
    window.bootBaudField().setText("38400");
    window.setPortText(QString::fromStdString(device.slavePath()));
    window.setFile(QString::fromStdString(mot));
    window.setBootFile(QString::fromStdString(boot));
    // Before Verify, Flash and Cancel are both disabled; only a good Verify enables Flash.
    EXPECT_FALSE(window.flashButton().isEnabled());
    EXPECT_FALSE(window.cancelButton().isEnabled());
    // Created only now, so that any message box raised by Verify or Flash is recorded and answered
    // instead of blocking its modal loop.
    BoxAnswerer boxes;

    QTest::mouseClick(&window.verifyButton(), Qt::LeftButton);
    // On failure the log is printed, since it says why Verify refused.
    ASSERT_TRUE(window.flashButton().isEnabled()) << window.logText().toStdString();
    EXPECT_EQ(window.pylonX().BootFlashBaudRate(), 38400);
    ASSERT_GT(window.pylonX().FileSize(), 0);
    EXPECT_TRUE(window.summaryText().contains(QStringLiteral("Size: %1 bytes").arg(window.pylonX().FileSize())))
        << window.summaryText().toStdString();

    // While the flash runs, only Cancel can be pressed.
    bool checkedWhileBusy = false;
    // The signal is emitted on this thread during the flash, so the lambda runs while the flash is
    // still busy. The flag then proves that the enable checks really ran.
    QObject::connect(&window.pylonX(), &PylonXWidget::SoftwareDownloadBegin, [&] {
        checkedWhileBusy = true;
        EXPECT_TRUE(window.cancelButton().isEnabled());
        EXPECT_FALSE(window.verifyButton().isEnabled());
        EXPECT_FALSE(window.flashButton().isEnabled());
        EXPECT_FALSE(window.modelBox().isEnabled());
    });
    // The click returns only when the flash has finished, so the checks after it see the end
    // state.
    QTest::mouseClick(&window.flashButton(), Qt::LeftButton);
    device.stop();

    EXPECT_TRUE(checkedWhileBusy);
    // gtest streams the message only when the check fails, so front() is read only when the list
    // is not empty.
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text.toStdString();
    // The boot loader the device received must be exactly the 48 bytes of 0x5A written as
    // boot.bin.
    EXPECT_EQ(model.bootImage(), Bytes(48, 0x5A));
    EXPECT_EQ(model.programmed(), image);
    EXPECT_TRUE(window.logText().contains("Flash succeeded")) << window.logText().toStdString();
    EXPECT_TRUE(window.logText().contains("Software download complete"));
    EXPECT_FALSE(window.cancelButton().isEnabled());
    EXPECT_TRUE(window.verifyButton().isEnabled());

    QDir().mkpath(VANTOR_BINARY_DIR "/screenshots");
    EXPECT_TRUE(window.grab().save(VANTOR_BINARY_DIR "/screenshots/vantor-gui.png"));
}

// No model is selected and the window is not shown; the refusal box still appears, and the port
// typed as "1" reads back as ComPort 1.
TEST_F(HostWindowTest, ARefusedFileLeavesFlashDisabled) {
    HostWindow window;
    window.setPortText("1");
    window.setFile(QString::fromStdString(folder.write("other.mot", SRecordWriter::file(KestrelImage(0x0009)))));
    BoxAnswerer boxes;
    QTest::mouseClick(&window.verifyButton(), Qt::LeftButton);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith("The file selected does not contain software"));
    EXPECT_FALSE(window.flashButton().isEnabled());
    EXPECT_EQ(window.pylonX().ComPort(), 1);
}

// "12k" fails as a number, so Verify stops with the option's own message. It stops before any file
// is read, so the summary stays empty.
TEST_F(HostWindowTest, ANumberOptionThatIsNotANumberStopsVerifyWithWhatToType) {
    HostWindow window;
    window.setPortText("1");
    window.setFile(QString::fromStdString(folder.write("fw.mot", SRecordWriter::file(KestrelImage(0x000A)))));
    window.bytesPerWriteField().setText("12k");
    BoxAnswerer boxes;
    QTest::mouseClick(&window.verifyButton(), Qt::LeftButton);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text.toStdString(), ui::HostOptions::Problem(ui::HostOptions::Id::BytesPerWrite));
    EXPECT_FALSE(window.flashButton().isEnabled());
    EXPECT_TRUE(window.summaryText().isEmpty());
}

// Model 1 offers S-record files first, model 11 Intel HEX; both keep "All files" last.
TEST_F(HostWindowTest, TheBrowseFilterFollowsTheModel) {
    HostWindow window;
    ASSERT_TRUE(window.selectModel(1));
    EXPECT_TRUE(window.browseFilterText().startsWith("Motorola S-record (*.mot ")) << window.browseFilterText().toStdString();
    ASSERT_TRUE(window.selectModel(11));
    EXPECT_TRUE(window.browseFilterText().startsWith("Intel HEX (*.hex *.obj);;")) << window.browseFilterText().toStdString();
    EXPECT_TRUE(window.browseFilterText().endsWith(";;All files (*.*)"));
}

// The window is shown because isVisible is false for any widget whose window is hidden.
TEST_F(HostWindowTest, TheSiLabsEntryPlacesTheCoprocessorControl) {
    HostWindow window;
    window.show();
    ASSERT_TRUE(window.selectModel(HostWindow::kSiLabsEntry));
    EXPECT_TRUE(window.siLabs().isVisible());
    EXPECT_FALSE(window.pylonX().isVisible());
    ASSERT_TRUE(window.selectModel(12));
    EXPECT_TRUE(window.pylonX().isVisible());
    EXPECT_EQ(window.pylonX().ScannerModel(), 12);
}

TEST_F(HostWindowTest, TheWindowTitleCarriesTheVersion) {
    HostWindow window;
    EXPECT_EQ(window.windowTitle().toStdString(), std::string("Vantor firmware update ") + kVersion);
    // Exactly two dots, as in a three-part version such as 1.2.3.
    EXPECT_EQ(QString::fromLatin1(kVersion).count('.'), 2) << kVersion;
}

// What a label shows: with a buddy, '&x' underlines x and '&&' is one '&'; without one, every '&'
// prints as it stands.
QString ShownText(const QLabel& label) {
    // Without a buddy the label does not interpret '&', so the raw text is what shows.
    if (!label.buddy()) return label.text();
    QString shown;
    const QString text = label.text();
    for (int i = 0; i < text.size(); ++i) {
        // A '&' followed by a character is dropped and that character is kept, so "Save && &Quit"
        // shows "Save & Quit"; a trailing '&' is kept as it is.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

TEST_F(HostWindowTest, NoLabelShowsItsMnemonicAsAnAmpersand) {
    HostWindow window;
    window.show();
    for (int entry : {1, HostWindow::kSiLabsEntry}) {
        ASSERT_TRUE(window.selectModel(entry));
        int withMnemonic = 0;
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            // Counted on the raw text, so this counts the labels that carry a mnemonic, not the
            // ones that show an '&'.
            if (label->text().contains('&')) ++withMnemonic;
            EXPECT_FALSE(ShownText(*label).contains('&')) << "label shows: " << label->text().toStdString();
        }
        // Port, model, file, boot loader, bytes per write, boot baud.
        EXPECT_GE(withMnemonic, 6);
    }
}

TEST_F(HostWindowTest, AltAndTheMnemonicGoToTheCaptionsField) {
    HostWindow window;
    window.show();
    window.activateWindow();
    // Alt shortcuts reach the window only while it is the active one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(window.selectModel(1));
    const QLabel* file = nullptr;
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (label->text() == QString(ui::HostOptions::kFile)) file = label;
    ASSERT_TRUE(file && qobject_cast<QLineEdit*>(file->buddy()));
    QTest::keyClick(&window, Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), file->buddy());
    QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
    // An editable combo box passes focus to its own line edit, so a child of the port box holding
    // focus also counts.
    EXPECT_TRUE(window.portBox().hasFocus() || window.portBox().isAncestorOf(QApplication::focusWidget()));
}

TEST_F(HostWindowTest, ASimulatedScannerIsOfferedAsThePort) {
    HostWindow window;
    window.selectModel(1);
    // Simulated mode puts a pseudo-terminal path into the port box and writes a line to the log
    // saying so.
    window.setSimulated(true);
    EXPECT_TRUE(window.portBox().currentText().startsWith("/dev/")) << window.portBox().currentText().toStdString();
    EXPECT_TRUE(window.logText().contains("Simulated")) << window.logText().toStdString();
    window.setSimulated(false);
}

}  // namespace
}  // namespace vantor::testing
