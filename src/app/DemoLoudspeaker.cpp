/*
 * Runs velotune-sim from the program's own folder as a child process with --link and --audio, and
 * owns it for the object's lifetime. start() waits for the child to print ready; if it never does,
 * start() kills the child and reports its output or error through *why. AudioServerThere() only
 * checks that a PipeWire socket file exists. The destructor asks the child to end and kills it if
 * it has not.
 */
#include "app/DemoLoudspeaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace velotune {

bool DemoLoudspeaker::AudioServerThere() {
    // PipeWire's socket: $PIPEWIRE_RUNTIME_DIR or $XDG_RUNTIME_DIR, then
    // pipewire-0 (or $PIPEWIRE_REMOTE).
    QString dir = qEnvironmentVariable("PIPEWIRE_RUNTIME_DIR");
    if (dir.isEmpty()) dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With neither variable set there is no runtime folder to look in, so the result is no server.
    if (dir.isEmpty()) return false;
    QString remote = qEnvironmentVariable("PIPEWIRE_REMOTE");
    if (remote.isEmpty()) remote = QStringLiteral("pipewire-0");
    // For example, runtime folder /tmp/run with PIPEWIRE_REMOTE unset checks /tmp/run/pipewire-0;
    // only the file's existence is tested.
    return QFileInfo(QDir(dir).filePath(remote)).exists();
}

QString DemoLoudspeaker::NoServerHint() {
    return QStringLiteral(
        "Demo mode: no audio server, so there is no simulated loudspeaker to measure. To have one, run "
        "the demo in a private PipeWire server: scripts/private-audio run scripts/run");
}

std::unique_ptr<DemoLoudspeaker> DemoLoudspeaker::start(const QString& linkPath, QString* why) {
    const QString program =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("velotune-sim"));
    // why must not be null, since every failure path writes through it.
    if (!QFileInfo(program).isExecutable()) {
        *why = QStringLiteral("%1 is not there").arg(program);
        return nullptr;
    }
    auto process = std::make_unique<QProcess>();
    // Channels are merged, so anything the simulator writes to standard error also ends up in the
    // why text.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(program, {QStringLiteral("--link"), linkPath, QStringLiteral("--audio")});
    if (!process->waitForStarted(kReadyTimeoutMs)) {
        *why = process->errorString();
        return nullptr;
    }
    QByteArray said;
    // Reads until ready appears, the child stops running, or one wait of kReadyTimeoutMs brings
    // nothing new.
    while (!said.contains("ready") && process->state() == QProcess::Running &&
           process->waitForReadyRead(kReadyTimeoutMs)) {
        said += process->readAll();
    }
    // A last read picks up output left when the loop ended, such as a child that printed and then
    // exited.
    said += process->readAll();
    if (!said.contains("ready")) {
        *why = QString::fromLocal8Bit(said).trimmed();
        if (why->isEmpty()) *why = QStringLiteral("velotune-sim --audio did not get ready");
        process->kill();
        process->waitForFinished(2000);
        return nullptr;
    }
    return std::unique_ptr<DemoLoudspeaker>(new DemoLoudspeaker(std::move(process)));
}

DemoLoudspeaker::DemoLoudspeaker(std::unique_ptr<QProcess> process) : process_(std::move(process)) {}

DemoLoudspeaker::~DemoLoudspeaker() {
    // SIGTERM: the simulator removes its link and leaves the audio graph.
    process_->terminate();
    // The child gets three seconds for a clean exit, then a kill and two more seconds.
    if (!process_->waitForFinished(3000)) {
        process_->kill();
        process_->waitForFinished(2000);
    }
}

}  // namespace velotune
