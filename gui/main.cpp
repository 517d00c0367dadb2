// vantor-gui: a desktop host window around the flash control.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "HostWindow.h"
#include "VantorVersion.h"
#include "ui/ModelChoices.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vantor-gui"));
    QApplication::setApplicationVersion(QLatin1String(vantor::kVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Updates barcode-scanner firmware over a serial line."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Serial port number or device path."),
                            QStringLiteral("port"));
    QCommandLineOption model(QStringLiteral("model"), QStringLiteral("Scanner model: a name or number, or SiLabs for the coprocessor."),
                             QStringLiteral("model"));
    QCommandLineOption file(QStringLiteral("file"), QStringLiteral("Firmware file."), QStringLiteral("file"));
    QCommandLineOption simulate(QStringLiteral("simulate"),
                                QStringLiteral("Run a simulated scanner of the chosen model behind a pseudo-terminal."));
    parser.addOptions({port, model, file, simulate});
    // process() handles --help, --version and unknown options by itself and exits before any
    // window is built.
    parser.process(app);

    vantor::HostWindow window;
    // A model that Parse cannot read, or that the window refuses, ends the program with status 2
    // before the window is shown.
    if (parser.isSet(model)) {
        const QString name = parser.value(model);
        auto value = vantor::ui::ModelChoices::Parse(name.toStdString());
        if (!value || !window.selectModel(*value)) {
            std::fprintf(stderr, "vantor-gui: unknown model \"%s\" (a ScannerType name or number, or SiLabs)\n",
                         qPrintable(name));
            return 2;
        }
    }
    // Each of these is applied only when given, so an unset option keeps whatever the window
    // starts with.
    if (parser.isSet(port)) window.setPortText(parser.value(port));
    if (parser.isSet(file)) window.setFile(parser.value(file));
    if (parser.isSet(simulate)) window.setSimulated(true);
    window.show();
    // Runs the event loop until the application quits and returns its exit code.
    return app.exec();
}
