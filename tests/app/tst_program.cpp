// The window program run as a user runs it: its command line without a
// display, and the ending signals, which must leave nothing behind.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include <cerrno>

#include "app/AppVersion.h"

namespace {

// No display of any kind, and nothing of the user's.
QProcessEnvironment PrivateEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("VELOTUNE_PORTS"), QString());  // no port of the machine
    return env;
}

// The process's open descriptors point at `device`.
bool HasOpen(qint64 pid, const QString& device) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == device) return true;
    }
    return false;
}

QList<qint64> ChildrenOf(qint64 pid) {
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        if (!status.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:") && line.mid(5).trimmed().toLongLong() == pid) children << entry.toLongLong();
        }
    }
    return children;
}

}  // namespace

class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void commandLineWithoutDisplay_data();
    void commandLineWithoutDisplay();
    void endingSignalLeavesNothing_data();
    void endingSignalLeavesNothing();
};

void TestProgram::commandLineWithoutDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage:" << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "Velotune " + velotune::AppVersion() << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << "" << "Unknown option 'bogus'.";
    QTest::newRow("two files") << QStringList{"a.vtp", "b.vtp"} << 1 << "" << "one preset file at most";
}

void TestProgram::commandLineWithoutDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment env = PrivateEnvironment(home.path());
    // A window platform that needs a display: the program ends with Qt's
    // abort if it starts one.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VELOTUNE_APP_PATH), arguments);
    QVERIFY(program.waitForFinished(20000));
    const QString stdOut = QString::fromUtf8(program.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
    QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
    if (err.isEmpty()) QVERIFY2(stdErr.isEmpty(), qPrintable(stdErr));
}

void TestProgram::endingSignalLeavesNothing_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("connected");
    // Connected to the demo processor: its port open and locked.
    QTest::newRow("SIGTERM, connected") << int(SIGTERM) << true;
    QTest::newRow("SIGINT, connected") << int(SIGINT) << true;
    // A preset file that is not there: the "Import Error" box is open, with
    // its own event loop, when the signal comes.
    QTest::newRow("SIGTERM, message box open") << int(SIGTERM) << false;
}

void TestProgram::endingSignalLeavesNothing() {
    QFETCH(int, signal);
    QFETCH(bool, connected);
    QTemporaryDir home;
    const QString tmp = home.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tmp));
    QProcessEnvironment env = PrivateEnvironment(home.path());
    env.insert(QStringLiteral("TMPDIR"), tmp);
    // The session's own folder, as a desktop gives one, apart from $TMPDIR.
    const QString runtime = home.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    const QStringList arguments = connected ? QStringList{"--demo", "--connect"}
                                            : QStringList{"--demo", home.filePath(QStringLiteral("missing.vtp"))};
    program.start(QStringLiteral(VELOTUNE_APP_PATH), arguments);
    QVERIFY(program.waitForStarted());
    const qint64 pid = program.processId();

    // The demo's folder, named for the program, in $TMPDIR, with the
    // processor's port linked in it.
    QString device;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QStringList dirs = QDir(tmp).entryList({"Velotune-*"}, QDir::Dirs);
            if (dirs.size() != 1) return false;
            device = QFileInfo(tmp + "/" + dirs.front() + "/processor").symLinkTarget();
            return !device.isEmpty();
        },
        20000));
    QString lockFile;
    if (connected) {
        QVERIFY2(QTest::qWaitFor([&] { return HasOpen(pid, device); }, 20000), "Connect did not open the port");
        const QString name = "LCK.." + device.mid(5).replace('/', '_');
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const char* dir : {"/var/lock", "/run/lock"}) {
                    if (QFileInfo::exists(QString::fromLatin1(dir) + "/" + name)) lockFile = QString::fromLatin1(dir) + "/" + name;
                }
                return !lockFile.isEmpty() || !QFileInfo(QStringLiteral("/var/lock")).isWritable();
            },
            5000));
    } else {
        QTest::qWait(1500);  // time for the box to come up
    }
    const QList<qint64> children = ChildrenOf(pid);

    QCOMPARE(::kill(static_cast<pid_t>(pid), signal), 0);
    QVERIFY2(program.waitForFinished(15000), "the program did not end");
    // Ended by that signal, after cleaning up, as a shell expects.
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QCOMPARE(program.exitCode(), signal);
    QVERIFY2(QDir(tmp).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             qPrintable(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ')));
    if (!lockFile.isEmpty()) QVERIFY2(!QFileInfo::exists(lockFile), qPrintable(lockFile));
    for (qint64 child : children) QVERIFY(::kill(static_cast<pid_t>(child), 0) != 0 && errno == ESRCH);
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
