#include "app/Application.h"

#include <QCommandLineParser>
#include <QMessageBox>

#include <cstdio>

#include "app/AppIcon.h"
#include "app/AppSession.h"
#include "app/MainWindow.h"
#include "velotune/Version.h"

namespace velotune {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Velotune"));
    setApplicationVersion(QString::fromUtf8(kVersion.data(), static_cast<qsizetype>(kVersion.size())));
    setWindowIcon(AppIcon());
}

Application::~Application() = default;

MainWindow* Application::mainWindow() const { return session_ ? session_->window() : nullptr; }

bool Application::start() {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Controls a three-channel loudspeaker processor over a serial line.\n"
        "Serial ports: VELOTUNE_PORTS=COM3=/dev/ttyUSB0,COM7=/dev/ttyACM0 names them; "
        "unset, the machine's serial devices are used."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Connect to a built-in simulated processor."));
    parser.addOption(demo);
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Connect opens and probes only this port: COMn, or a network port URL "
                       "(tcp://HOST:PORT, rfc2217://HOST:PORT). Without it, the port chosen in "
                       "Device > Port..., or the first port that answers."),
        QStringLiteral("COMn|URL"));
    parser.addOption(port);
    parser.process(*this);  // --help, --version and unknown options end here

    AppOptions options;
    options.demo = parser.isSet(demo);
    options.port = parser.value(port);
    QString error;
    session_ = AppSession::create(options, &error);
    if (!session_) {
        std::fprintf(stderr, "velotune: %s\n", qPrintable(error));
        QMessageBox::critical(nullptr, QStringLiteral("Velotune"), error);
        return false;
    }
    session_->window()->show();
    return true;
}

}  // namespace velotune
