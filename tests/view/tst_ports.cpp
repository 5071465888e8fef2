// Choosing the port: --port at start-up (Connect opens and probes that port
// only), Device > "Port..." with each port's state, two windows side by side
// on two ports, and the choice kept for the next start. The settings live in
// a folder of the test's own, never the user's.

#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <string>

#include "app/AppSession.h"
#include "ports/SystemPorts.h"
#include "support/Ser2net.h"
#include "support/TestHolderPlaces.h"
#include "support/WindowFixture.h"
#include "ports/PortMap.h"
#include "sim/ProcessorHost.h"
#include "view/Command.h"
#include "view/PortChoice.h"
#include "view/PortDialog.h"

using namespace velotune;
using namespace velotune::test;

namespace {

struct Processor {
    Processor(const QTemporaryDir& dir, const char* name, bool silent = false) {
        sim::HostOptions options;
        options.linkPath = dir.filePath(QString::fromLatin1(name)).toStdString();
        options.silent = silent;
        host = std::make_unique<sim::ProcessorHost>(options);
        std::string error;
        started = host->start(&error);
        if (!started) qWarning("simulated processor: %s", error.c_str());
    }
    std::string path() const { return host->linkPath(); }
    std::size_t framesReceived() const { return host->receivedFrames().size(); }
    std::unique_ptr<sim::ProcessorHost> host;
    bool started = false;
};

bool ConnectAndSettle(WindowFixture& w) {
    w.trigger(Command::Connect);
    return w.settle() && w.view()->connectionIndicator()->isChecked();
}

// Opens Device > "Port..." and waits until every port has a state.
PortDialog* OpenPortDialog(WindowFixture& w) {
    w.trigger(Command::Port);
    PortDialog* dialog = w.view()->portDialog();
    if (!dialog || !QTest::qWaitFor([dialog] { return !dialog->surveying(); }, 10000)) return nullptr;
    return dialog;
}

}  // namespace

class TestPorts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void portOptionConnectsOnlyThatPort();
    void portOptionRefusesWhatIsNoPort();
    void portDialogListsStatesAndTwoWindowsKeepToTheirPorts();
    void chosenPortIsKeptForTheNextStart();

private:
    QTemporaryDir settings_;
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestPorts::initTestCase() {
    QVERIFY(settings_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
}

void TestPorts::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    RememberPortChoice(QString());
}

void TestPorts::cleanup() {
    qunsetenv("VELOTUNE_PORTS");
    dir_.reset();
}

// Without --port Connect would take COM5, the higher number; with it, COM3
// alone is opened and COM5's processor never sees a handshake.
void TestPorts::portOptionConnectsOnlyThatPort() {
    Processor low(*dir_, "low");
    Processor high(*dir_, "high");
    QVERIFY(low.started && high.started);
    qputenv("VELOTUNE_PORTS", QByteArray::fromStdString("COM3=" + low.path() + ",COM5=" + high.path()));
    ScriptedPrompts prompts;
    AppOptions options;
    options.prompts = &prompts;
    options.port = QStringLiteral("com3");
    QString error;
    std::unique_ptr<AppSession> session = AppSession::create(options, &error);
    QVERIFY2(session, qPrintable(error));
    QCOMPARE(session->connectPort(), 3);

    MainView* view = session->window()->view();
    session->window()->commandAction(Command::Connect)->trigger();
    QVERIFY(QTest::qWaitFor([view] { return !view->busy(); }, 10000));
    QVERIFY(view->connectionIndicator()->isChecked());
    QCOMPARE(session->link().openPortNumber(), 3);
    QCOMPARE(low.framesReceived(), std::size_t{1});
    QCOMPARE(high.framesReceived(), std::size_t{0});
    QVERIFY(prompts.messages.empty());
}

void TestPorts::portOptionRefusesWhatIsNoPort() {
    qputenv("VELOTUNE_PORTS", "");
    ScriptedPrompts prompts;
    AppOptions options;
    options.prompts = &prompts;
    for (const char* bad : {"COM0", "ttyUSB0", "http://host:80", "tcp://host"}) {
        options.port = QString::fromLatin1(bad);
        QString error;
        QVERIFY2(AppSession::create(options, &error) == nullptr, bad);
        QVERIFY2(error.startsWith(QStringLiteral("--port: ")), qPrintable(error));
        QVERIFY2(error.contains(QString::fromLatin1(bad)), qPrintable(error));
    }
}

// Window A is connected on COM2, window B on COM3 (each given its port).
// A's list: its own port "connected", B's "in use",
// a missing device "absent", a network port nobody listens on refused, the
// free ones "free"; a probe then finds the
// processor on COM5 and nothing on COM4.
void TestPorts::portDialogListsStatesAndTwoWindowsKeepToTheirPorts() {
    Processor a(*dir_, "a");
    Processor b(*dir_, "b");
    Processor quiet(*dir_, "quiet", true);
    Processor spare(*dir_, "spare");
    QVERIFY(a.started && b.started && quiet.started && spare.started);
    ports::PortMap map;
    map.add(2, a.path());
    map.add(3, b.path());
    map.add(4, quiet.path());
    map.add(5, spare.path());
    map.add(6, dir_->filePath(QStringLiteral("missing")).toStdString());
    const std::string refused = "tcp://127.0.0.1:" + std::to_string(testing::FreeLocalPort());
    map.add(7, refused);

    WindowFixture wa(map, {}, QStringLiteral("COM2"));
    WindowFixture wb(map, {}, QStringLiteral("COM3"));
    QVERIFY(ConnectAndSettle(wa));
    QVERIFY(ConnectAndSettle(wb));
    QCOMPARE(wa.link.openPortNumber(), 2);
    QCOMPARE(wb.link.openPortNumber(), 3);
    QCOMPARE(quiet.framesReceived() + spare.framesReceived(), std::size_t{0});

    PortDialog* dialog = OpenPortDialog(wa);
    QVERIFY(dialog);
    QVERIFY(!wa.view()->commandEnabled(Command::Port));  // one dialog at a time
    QCOMPARE(dialog->chosenPort(), 2);
    QCOMPARE(dialog->stateText(2), QStringLiteral("connected"));
    // Both windows are in this one process, whose own holds are never named
    // as a holder; a window of another program reads "in use by velotune (PID n)".
    QCOMPARE(dialog->stateText(3), QStringLiteral("in use"));
    QCOMPARE(dialog->stateText(4), QStringLiteral("free"));
    QCOMPARE(dialog->stateText(5), QStringLiteral("free"));
    QCOMPARE(dialog->stateText(6), QStringLiteral("absent"));
    QCOMPARE(dialog->stateText(7), QStringLiteral("cannot be opened: connection refused by ") +
                                       QString::fromStdString(refused.substr(6)));

    QSignalSpy finished(dialog, &PortDialog::surveyFinished);
    dialog->probe();
    QVERIFY(dialog->surveying());
    QVERIFY(finished.wait(10000));
    QCOMPARE(dialog->stateText(4), QStringLiteral("not answering"));
    QCOMPARE(dialog->stateText(5), QStringLiteral("answers"));
    QCOMPARE(dialog->stateText(3), QStringLiteral("in use"));
    QVERIFY(wa.link.connected() && wb.link.connected());  // the probe left both windows' ports alone

    dialog->choose(PortDialog::kAnyPort);
    dialog->accept();
    QCOMPARE(wa.view()->connectPort(), -1);
    QVERIFY(RememberedPortChoice().isEmpty());
}

// The dialog's choice is what the next start's Connect uses: a local port by
// its name, a network port by its URL (its number may differ next time).
void TestPorts::chosenPortIsKeptForTheNextStart() {
    Processor a(*dir_, "a");
    QVERIFY(a.started);
    qputenv("VELOTUNE_PORTS", QByteArray::fromStdString("COM2=" + a.path() + ",COM7=" + a.path() + "x"));
    ScriptedPrompts prompts;
    AppOptions options;
    options.prompts = &prompts;
    QString error;
    {
        std::unique_ptr<AppSession> session = AppSession::create(options, &error);
        QVERIFY2(session, qPrintable(error));
        QCOMPARE(session->connectPort(), -1);
        session->window()->commandAction(Command::Port)->trigger();
        PortDialog* dialog = session->window()->view()->portDialog();
        QVERIFY(dialog);
        dialog->choose(7);
        dialog->accept();
        QCOMPARE(RememberedPortChoice(), QStringLiteral("COM7"));
        QVERIFY(QDir(settings_.path()).exists(QStringLiteral("Velotune/Velotune.conf")));
    }
    {
        std::unique_ptr<AppSession> session = AppSession::create(options, &error);
        QCOMPARE(session->connectPort(), 7);
        options.port = QStringLiteral("tcp://127.0.0.1:4001");  // --port wins, and is entered at COM1
        session = AppSession::create(options, &error);
        QCOMPARE(session->connectPort(), 1);
        session->window()->commandAction(Command::Port)->trigger();
        PortDialog* dialog = session->window()->view()->portDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->chosenPort(), 1);
        dialog->accept();
        QCOMPARE(RememberedPortChoice(), QStringLiteral("tcp://127.0.0.1:4001"));
    }
    options.port.clear();
    std::unique_ptr<AppSession> session = AppSession::create(options, &error);
    QCOMPARE(session->connectPort(), 1);
    options.demo = true;  // the demo connects to its own processor, whatever was chosen
    session = AppSession::create(options, &error);
    QVERIFY2(session, qPrintable(error));
    QCOMPARE(session->connectPort(), -1);
}

QTEST_MAIN(TestPorts)
#include "tst_ports.moc"
