#include "app/AppSession.h"

#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <string>

#include "app/DemoLoudspeaker.h"
#include "app/MainWindow.h"
#include "engine/Link.h"
#include "ports/PortArgument.h"
#include "ports/PortMap.h"
#include "ports/SystemPorts.h"
#include "model/ParameterStore.h"
#include "sim/ProcessorHost.h"
#include "view/MainView.h"
#include "view/PortChoice.h"
#include "widgets/UserPrompts.h"

namespace velotune {

// Members are destroyed bottom up: see the header.
struct AppSession::Parts {
    std::optional<QTemporaryDir> demoDir;
    std::unique_ptr<sim::ProcessorHost> demoHost;
    std::unique_ptr<DemoLoudspeaker> demoSpeaker;  // instead of demoHost when there is audio
    int demoPort = -1;
    int connectPort = -1;
    std::unique_ptr<ports::SystemPorts> ports;
    ParameterStore store;
    std::unique_ptr<engine::Link> link;
    QtUserPrompts ownPrompts;
    std::unique_ptr<MainWindow> window;
};

namespace {

// Starts the simulated processor in a private folder and enters it at the
// highest free COM number, so that Connect reaches it before any real port.
// With an audio server it is velotune-sim --audio, a loudspeaker to measure
// behind it; otherwise the embedded one. Returns the number, or -1 with
// *error set.
int StartDemo(std::optional<QTemporaryDir>& dir, std::unique_ptr<sim::ProcessorHost>& host,
              std::unique_ptr<DemoLoudspeaker>& speaker, ports::PortMap& map, QString* error) {
    dir.emplace();
    if (!dir->isValid()) {
        *error = QStringLiteral("Demo mode: cannot create a temporary folder.");
        return -1;
    }
    sim::HostOptions options;
    options.linkPath = dir->filePath(QStringLiteral("processor")).toStdString();
    QString speakerWhy;
    if (DemoLoudspeaker::AudioServerThere()) {
        speaker = DemoLoudspeaker::start(QString::fromStdString(options.linkPath), &speakerWhy);
        if (!speaker) {
            std::fprintf(stderr, "Demo mode: the simulated loudspeaker did not start (%s); %s\n",
                         qPrintable(speakerWhy), "the processor runs without it.");
        }
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(DemoLoudspeaker::NoServerHint()));
    }
    if (!speaker) {
        host = std::make_unique<sim::ProcessorHost>(options);
        std::string why;
        if (!host->start(&why)) {
            *error = QStringLiteral("Demo mode: the simulated processor did not start: %1")
                         .arg(QString::fromStdString(why));
            return -1;
        }
    }
    for (int n = ports::PortMap::kLastNumber; n >= ports::PortMap::kFirstNumber; --n) {
        if (map.add(n, options.linkPath)) return n;
    }
    *error = QStringLiteral("Demo mode: no free COM number for the simulated processor.");
    return -1;
}

// The port Connect starts with: --port, else the remembered choice (not in
// demo mode, where Connect is to reach the simulated processor), else -1 for
// any. A remembered choice that no longer reads is dropped, not an error.
bool ChooseConnectPort(const AppOptions& options, ports::PortMap& map, int* port, QString* error) {
    *port = -1;
    const QString text = !options.port.isEmpty() ? options.port
                         : options.demo          ? QString()
                                                 : RememberedPortChoice();
    if (text.isEmpty()) return true;
    const ports::PortResult<int> n = ports::ResolvePortArgument(text.toStdString(), map);
    if (n) *port = *n;
    if (n || options.port.isEmpty()) return true;
    *error = QStringLiteral("--port: %1").arg(QString::fromStdString(n.text()));
    return false;
}

}  // namespace

AppSession::AppSession() : parts_(std::make_unique<Parts>()) {}

AppSession::~AppSession() = default;

std::unique_ptr<AppSession> AppSession::create(const AppOptions& options, QString* error) {
    std::unique_ptr<AppSession> session(new AppSession);
    Parts& p = *session->parts_;

    ports::PortResult<ports::PortMap> map = options.portMap
                                                ? ports::PortResult<ports::PortMap>(*options.portMap)
                                                : ports::PortMap::fromEnvironment();
    if (!map) {
        // The port map's message names the variable and the faulty entry.
        *error = QStringLiteral(
                     "%1\nExpected comma-separated COMn=PATH entries, for example "
                     "COM3=/dev/ttyUSB0,COM7=/dev/ttyACM0.")
                     .arg(QString::fromStdString(map.text()));
        return nullptr;
    }
    if (options.demo) {
        p.demoPort = StartDemo(p.demoDir, p.demoHost, p.demoSpeaker, *map, error);
        if (p.demoPort < 0) return nullptr;
    }

    if (!ChooseConnectPort(options, *map, &p.connectPort, error)) return nullptr;

    p.ports = std::make_unique<ports::SystemPorts>(
        std::move(*map), options.holderPlaces ? *options.holderPlaces : ports::HolderPlaces{});
    p.link = std::make_unique<engine::Link>(
        p.store, *p.ports, options.linkOptions ? *options.linkOptions : engine::LinkOptions{});
    UserPrompts& prompts = options.prompts ? *options.prompts : p.ownPrompts;
    p.window = std::make_unique<MainWindow>(p.store, *p.link, prompts);
    p.ownPrompts.setOwner(p.window.get());
    p.window->view()->usePorts(p.ports.get(), p.connectPort);
    return session;
}

MainWindow* AppSession::window() const { return parts_->window.get(); }
ParameterStore& AppSession::store() const { return parts_->store; }
engine::Link& AppSession::link() const { return *parts_->link; }
int AppSession::demoPort() const { return parts_->demoPort; }
int AppSession::connectPort() const { return parts_->connectPort; }

}  // namespace velotune
