#include "app/CVelotuneApp.h"

#include <QCommandLineParser>
#include <QMessageBox>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <string>

#include "app/AppIcon.h"
#include "app/CMainFrame.h"
#include "app/CVelotuneDoc.h"
#include "link/Link.h"
#include "link/PortMap.h"
#include "link/PosixSerialPort.h"
#include "model/ParameterStore.h"
#include "sim/ProcessorHost.h"
#include "view/UserPrompts.h"

namespace velotune {

// Destroyed in reverse order: the window first (it stops its worker), then
// the link (it stops its threads and closes the port), then the port system
// and the simulated processor.
struct CVelotuneApp::Session {
    std::optional<QTemporaryDir> demoDir;
    std::unique_ptr<sim::ProcessorHost> demoHost;
    std::unique_ptr<link::PosixPortSystem> ports;
    ParameterStore store;
    std::unique_ptr<link::Link> link;
    CVelotuneDoc doc;
    QtUserPrompts prompts;
    std::unique_ptr<CMainFrame> frame;
};

namespace {

void ShowStartupError(const QString& text) {
    std::fprintf(stderr, "velotune: %s\n", qPrintable(text));
    QMessageBox::critical(nullptr, QStringLiteral("Velotune"), text);
}

// The simulated processor for --demo, on a pseudo-terminal in a private
// folder, entered at the highest free COM number so that Connect reaches it
// before any real port.
bool StartDemo(std::optional<QTemporaryDir>& dir, std::unique_ptr<sim::ProcessorHost>& host,
               link::PortMap& map) {
    dir.emplace();
    if (!dir->isValid()) {
        ShowStartupError(QStringLiteral("Demo mode: cannot create a temporary folder."));
        return false;
    }
    sim::HostOptions options;
    options.linkPath = dir->filePath(QStringLiteral("processor")).toStdString();
    host = std::make_unique<sim::ProcessorHost>(options);
    std::string error;
    if (!host->start(&error)) {
        ShowStartupError(QStringLiteral("Demo mode: the simulated processor did not start: %1")
                             .arg(QString::fromStdString(error)));
        return false;
    }
    for (int n = link::PortMap::kLastNumber; n >= link::PortMap::kFirstNumber; --n) {
        if (map.add(n, options.linkPath)) return true;
    }
    ShowStartupError(QStringLiteral("Demo mode: no free COM number for the simulated processor."));
    return false;
}

}  // namespace

CVelotuneApp::CVelotuneApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Velotune"));
    setApplicationVersion(QStringLiteral("1.6"));
    setWindowIcon(AppIcon());
}

CVelotuneApp::~CVelotuneApp() = default;

CMainFrame* CVelotuneApp::mainFrame() const { return session_ ? session_->frame.get() : nullptr; }

bool CVelotuneApp::initInstance() {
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
    parser.process(*this);  // --help, --version and unknown options end here

    session_ = std::make_unique<Session>();
    Session& s = *session_;

    std::string error;
    std::optional<link::PortMap> map = link::PortMap::fromEnvironment(&error);
    if (!map) {
        // The link's message names the variable and the faulty entry.
        ShowStartupError(QStringLiteral("%1\n"
                                        "Expected comma-separated COMn=PATH entries, for example "
                                        "COM3=/dev/ttyUSB0,COM7=/dev/ttyACM0.")
                             .arg(QString::fromStdString(error)));
        return false;
    }
    if (parser.isSet(demo) && !StartDemo(s.demoDir, s.demoHost, *map)) return false;

    s.ports = std::make_unique<link::PosixPortSystem>(std::move(*map));
    s.link = std::make_unique<link::Link>(s.store, *s.ports);
    if (!s.doc.onNewDocument()) return false;
    s.frame = std::make_unique<CMainFrame>(s.doc, s.store, *s.link, s.prompts);
    s.prompts.setOwner(s.frame.get());
    s.frame->show();
    return true;
}

}  // namespace velotune
