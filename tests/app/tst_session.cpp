// Start-up as the program does it: the port list from VELOTUNE_PORTS and the
// demo mode's embedded processor.

#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "app/AppSession.h"
#include "app/MainWindow.h"
#include "engine/Link.h"
#include "support/ScriptedPrompts.h"
#include "view/MainView.h"
#include "view/Command.h"

using namespace velotune;

// Each test builds an AppSession the way start-up does, reading VELOTUNE_PORTS from the
// environment; cleanup() unsets it after every test so one test's port list never reaches the
// next.
class TestSession : public QObject {
    Q_OBJECT

private slots:
    // Start-up reads the remembered port choice: from a folder of the test's
    // own, never the user's settings.
    void initTestCase() {
        // Stops before settings are redirected if the temporary folder could not be made.
        QVERIFY(settings_.isValid());
        // Both the native and the INI user-scope paths point into the folder, so whichever format
        // the session uses stays inside it.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
    }
    void cleanup() { qunsetenv("VELOTUNE_PORTS"); }
    void demoProcessorAnswersConnect();
    void malformedPortListIsRefused_data();
    void malformedPortListIsRefused();

private:
    // Made when the test object is built and removed with it, so the remembered port choice lasts
    // for the whole run and is gone afterwards.
    QTemporaryDir settings_;
};

void TestSession::demoProcessorAnswersConnect() {
    qputenv("VELOTUNE_PORTS", "");  // no other port: the test stays off the machine's lines
    test::ScriptedPrompts prompts;
    AppOptions options;
    options.demo = true;
    options.prompts = &prompts;
    QString error;
    std::unique_ptr<AppSession> session = AppSession::create(options, &error);
    QVERIFY2(session, qPrintable(error));
    // The demo mode's embedded processor sits at port number 254; Connect below must open that
    // same number.
    QCOMPARE(session->demoPort(), 254);

    MainView* view = session->window()->view();
    session->window()->commandAction(Command::Connect)->trigger();
    // Connect does not finish at once: the view stays busy until it ends, so the indicator is read
    // only after busy() turns false, within ten seconds.
    QVERIFY(QTest::qWaitFor([view] { return !view->busy(); }, 10000));
    QVERIFY(view->connectionIndicator()->isChecked());
    QCOMPARE(session->link().openPortNumber(), 254);

    session->window()->commandAction(command::Recall(1))->trigger();
    QVERIFY(QTest::qWaitFor([view] { return !view->busy(); }, 10000));
    // After Recall(1) and its wait, the test expects the store's mode index to read 2.
    QCOMPARE(session->store().modeIndex(), std::uint8_t{2});
    // ScriptedPrompts records every message the session would show; an empty list means neither
    // command raised an error box.
    QVERIFY(prompts.messages.empty());
}

void TestSession::malformedPortListIsRefused_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("no path") << QByteArray("COM3");
    QTest::newRow("number out of range") << QByteArray("COM300=/dev/ttyUSB0");
    QTest::newRow("not a COM name") << QByteArray("ttyUSB0=/dev/ttyUSB0");
}

void TestSession::malformedPortListIsRefused() {
    QFETCH(QByteArray, value);
    // Set before create(), which reads it; create() must give nullptr and an error naming the
    // variable and the COMn=PATH form it expects.
    qputenv("VELOTUNE_PORTS", value);
    test::ScriptedPrompts prompts;
    AppOptions options;
    options.prompts = &prompts;
    QString error;
    QVERIFY(AppSession::create(options, &error) == nullptr);
    QVERIFY2(error.contains(QStringLiteral("VELOTUNE_PORTS")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("COMn=PATH")), qPrintable(error));
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
