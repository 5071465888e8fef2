// The main window against the simulated processor on a pseudo-terminal:
// Connect, live level edits, Recall, Save To, Download, Upload, a lost port,
// the status bar's fields,
// and how long the window's event loop stalls while sequences run.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "app/StatusFields.h"
#include "graph/view/ResponseGraph.h"
#include "protocol/Frames.h"
#include "model/ChannelLayout.h"
#include "pages/ChannelPage.h"
#include "sim/ProcessorHost.h"
#include "support/PageInput.h"
#include "support/WindowFixture.h"
#include "view/Command.h"
#include "view/DownloadBox.h"
#include "widgets/SpinButtons.h"

using namespace velotune;
using namespace velotune::test;

namespace {

using FrameBytes = std::vector<std::uint8_t>;

// Copies a frame's bytes into a plain vector, so frames built by the protocol helpers can be
// compared with == and printed by QCOMPARE against what the simulated processor recorded.
FrameBytes BytesOf(const protocol::CommandFrame& frame) {
    return FrameBytes(frame.bytes().begin(), frame.bytes().end());
}

// Returns the bytes of the frames the simulated processor received, from index `from` on. Tests
// read the count just before an action and pass it here, so only the frames that action caused are
// compared. A `from` at or past the end gives an empty vector.
std::vector<FrameBytes> FramesOf(const sim::ProcessorHost& host, std::size_t from = 0) {
    std::vector<FrameBytes> out;
    const auto frames = host.receivedFrames();
    for (std::size_t i = from; i < frames.size(); ++i) out.push_back(frames[i].bytes);
    return out;
}

// Measures the longest gap between ticks of a 5 ms timer: how long the
// window's event loop went without running.
class StallProbe {
public:
    // The clock starts before the timer, and last_ starts at 0, so the first gap is measured from
    // construction. A tick only runs when the event loop is free, so a blocked loop shows as one
    // long gap: ticks at 5, 10 and then 610 ms give a worst value of 600.
    StallProbe() {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
        timer_.start(5);
    }
    // Read after the measured operation has settled. The probe is built just before the trigger,
    // so setup work and the first paint are not counted.
    qint64 worstMs() const { return worst_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
};

// A processor (or a silent device) on a pty, entered in the port map.
struct Device {
    // The link path lies inside the test's temporary directory, so each test's pty names go away
    // with it. `silent` gives a device that never answers, which Connect reports as no answer.
    // `adjust` runs last, so it can override any field set before it. A failed start does not
    // throw: it is logged, and callers QVERIFY `started`.
    Device(const QTemporaryDir& dir, const char* name, bool silent,
           std::optional<ModeBankValues> modes = std::nullopt,
           const std::function<void(sim::HostOptions&)>& adjust = {}) {
        sim::HostOptions options;
        options.linkPath = dir.filePath(QString::fromLatin1(name)).toStdString();
        options.silent = silent;
        options.modes = modes;
        if (adjust) adjust(options);
        host = std::make_unique<sim::ProcessorHost>(options);
        std::string error;
        started = host->start(&error);
        if (!started) qWarning("simulated processor: %s", error.c_str());
    }
    // Owned here, so the pty lives exactly as long as the Device.
    std::unique_ptr<sim::ProcessorHost> host;
    bool started = false;
};

// The factory bank with the same recognisable levels in every mode. The Input band at index 2 gets
// a gain that differs per mode (k = 0 gives -4, k = 1 gives -5). Later checks look for the -21
// input level and the 2500 Hz low-pass, which the window's own bank does not hold.
ModeBankValues UploadBank() {
    ModeBankValues bank = FactoryModeBank();
    for (int k = 0; k < kModeCount; ++k) {
        bank[k][cell::kInputLevel] = -21.0f;
        bank[k][cell::kTrebleLevel] = -2.5f;
        bank[k][cell::kBassLevel] = 3.0f;
        bank[k][BandGainCell(0, 2)] = -4.0f - static_cast<float>(k);
        bank[k][cell::kBassLowPassFrequency] = 2500.0f;
    }
    return bank;
}

// Emits aboutToShow on every menu, so the window's handlers that set check marks run as if the
// user had opened them. Tests call this before reading commandAction(...)->isChecked().
void RefreshMenus(MainWindow& window) {
    for (QMenu* menu : window.findChildren<QMenu*>()) emit menu->aboutToShow();
}

}  // namespace

// Each test function gets a fresh temporary directory in init(). Tests that use openWindow() keep
// the processor and window in members, and cleanup() tears them down.
class TestDevice : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void connectTriesHighestFirstAndStaysResponsive();
    void connectFailureNamesEachPort();
    void levelStepSendsLevelFrame_data();
    void levelStepSendsLevelFrame();
    void recallSendsModeRecallAndSaveToSendsNothing();
    void resetWritesChannelResetForThePageOnShow();
    void pageEditsReachTheWire();
    void graphDragReachesTheWire();
    void valueLeftByATabClickReachesTheWire();
    void undoOfResetSendsTheBands();
    void verifyAgainAndAgainLeavesTheModesAlone();
    void downloadSendsAllFramesWithProgress();
    void uploadTakesOverMode1();
    void uploadIncompleteWarns();
    void uploadWithDamagedRepliesWritesNothing();
    void uploadFromAnEchoingAdapterGivesUp();
    void lostPortClearsIndicator();
    void statusBarSaysWhereAndWhatIsSent();
    void lostPortDuringDownloadSaysNotFinished();
    void closingDuringDownloadEndsIt();

private:
    // The window with the processor `answering` at COM5.
    void openWindow(std::optional<ModeBankValues> modes = std::nullopt,
                    const std::function<void(sim::HostOptions&)>& adjust = {},
                    const engine::LinkOptions& options = {});
    // True only if the Connect settles and the connection indicator ends up checked.
    bool connectWindow();

    // Holds the pty links of every Device made in the current test.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<Device> processor_;
    // Null until openWindow() runs; the tests that build their own local WindowFixture leave it
    // null.
    std::unique_ptr<WindowFixture> w_;
};

// A new directory per test, so the fixed link names "processor", "silent" and "taken" never clash
// between tests.
void TestDevice::init() { dir_ = std::make_unique<QTemporaryDir>(); }

// The window goes first, while the device its port talks to still exists. Then the simulated
// processor goes, then the directory that holds the link paths.
void TestDevice::cleanup() {
    w_.reset();
    processor_.reset();
    dir_.reset();
}

// COM5 is the only entry in the port map, so Connect can only end on the simulated processor.
void TestDevice::openWindow(std::optional<ModeBankValues> modes,
                            const std::function<void(sim::HostOptions&)>& adjust,
                            const engine::LinkOptions& options) {
    processor_ = std::make_unique<Device>(*dir_, "processor", false, modes, adjust);
    QVERIFY(processor_->started);
    ports::PortMap map;
    map.add(5, processor_->host->linkPath());
    w_ = std::make_unique<WindowFixture>(std::move(map), options);
    w_->window->show();
}

// Connect runs asynchronously; settle() waits for it to finish before the indicator is read.
bool TestDevice::connectWindow() {
    w_->trigger(Command::Connect);
    return w_->settle() && w_->view()->connectionIndicator()->isChecked();
}

// COM9 is silent and COM5 answers, both in one map. The status texts prove COM9 is tried first and
// that its wait, logged as 2 s, does not block the event loop for 1 s or more.
void TestDevice::connectTriesHighestFirstAndStaysResponsive() {
    Device silent(*dir_, "silent", true);
    QVERIFY(silent.started);
    processor_ = std::make_unique<Device>(*dir_, "processor", false);
    QVERIFY(processor_->started);
    ports::PortMap map;
    map.add(5, processor_->host->linkPath());
    map.add(9, silent.host->linkPath());
    WindowFixture w(std::move(map));
    QVERIFY(w.showAndWait());
    QTest::qWait(50);  // the first paint is not part of the measurement
    QSignalSpy status(w.view(), &MainView::statusMessage);

    StallProbe probe;
    w.trigger(Command::Connect);
    // The view is already busy right after the trigger, so Connect has not finished within
    // trigger(). The level slider is disabled for the whole attempt.
    QVERIFY(w.view()->busy());
    QVERIFY(!w.view()->levelSlider(ChannelId::Input)->isEnabled());  // no edits mid-Connect
    // Download counts as blocked whether the window's action or the view's own command state
    // disables it.
    QVERIFY(!w.window->commandAction(Command::Download)->isEnabled() ||
            !w.view()->commandEnabled(Command::Download));
    QVERIFY(w.settle());
    qInfo("Connect (one silent port, 2 s): longest event-loop stall %lld ms", probe.worstMs());
    QVERIFY2(probe.worstMs() < 1000, "the window froze during Connect");

    QStringList texts;
    for (const QList<QVariant>& args : status) texts << args.at(0).toString();
    // Exactly three messages: one per port tried, then an empty text that clears the pane.
    QCOMPARE(texts.size(), 3);
    QVERIFY(texts[0].startsWith(QStringLiteral("Trying COM9 (")));
    QVERIFY(texts[1].startsWith(QStringLiteral("Trying COM5 (")));
    QCOMPARE(texts[2], QString());

    QVERIFY(w.view()->connectionIndicator()->isEnabled());
    QVERIFY(w.view()->connectionIndicator()->isChecked());
    QVERIFY(w.view()->levelSlider(ChannelId::Input)->isEnabled());
    QVERIFY(w.prompts.messages.empty());
    // The link stays on the port that answered, not the first one tried.
    QCOMPARE(w.link.openPortNumber(), 5);
    RefreshMenus(*w.window);
    QVERIFY(w.window->commandAction(Command::Connect)->isChecked());
    QVERIFY(!w.window->commandAction(Command::Disconnect)->isChecked());

    // Nothing but the handshake goes out until a value is edited.
    QTest::qWait(300);
    // Compared after 300 ms of idle time: a single handshake frame shows that the change sender
    // sends nothing while no value differs.
    QCOMPARE(FramesOf(*processor_->host), std::vector<FrameBytes>{BytesOf(protocol::HandshakeFrame())});

    // After Disconnect the indicator is both unchecked and disabled, and the Connect and
    // Disconnect menu checks swap.
    w.trigger(Command::Disconnect);
    QVERIFY(w.settle());
    QVERIFY(!w.view()->connectionIndicator()->isChecked());
    QVERIFY(!w.view()->connectionIndicator()->isEnabled());
    RefreshMenus(*w.window);
    QVERIFY(!w.window->commandAction(Command::Connect)->isChecked());
    QVERIFY(w.window->commandAction(Command::Disconnect)->isChecked());
}

// Three ports fail in three different ways: one silent, one held open by another SystemPorts
// instance, and one whose path was never created. The single Tip message must list them in the
// order tried, highest number first.
void TestDevice::connectFailureNamesEachPort() {
    Device silent(*dir_, "silent", true);
    Device taken(*dir_, "taken", true);
    QVERIFY(silent.started && taken.started);
    // Another program holds COM6.
    ports::PortMap otherMap;
    otherMap.add(6, taken.host->linkPath());
    ports::SystemPorts other(std::move(otherMap), testing::TestHolderPlaces());
    // `held` keeps COM6 open until the end of the test, so the window's Connect finds it in use.
    const auto held = other.open(6, 9600);
    QVERIFY(held);

    ports::PortMap map;
    map.add(9, silent.host->linkPath());
    map.add(6, taken.host->linkPath());
    // The suffix gives a path where no pty was ever made.
    const std::string missing = silent.host->linkPath() + ".unplugged";
    map.add(4, missing);  // in the map, but its device is missing
    WindowFixture w(std::move(map));
    w.trigger(Command::Connect);
    QVERIFY(w.settle());
    QCOMPARE(w.prompts.messages.size(), std::size_t{1});
    QCOMPARE(w.prompts.messages.front().caption, QStringLiteral("Tip"));
    const QString path9 = QString::fromStdString(silent.host->linkPath());
    const QString path6 = QString::fromStdString(taken.host->linkPath());
    QCOMPARE(w.prompts.messages.front().text,
             QStringLiteral("Connect Fail!\n\nSerial ports:\n"
                            "COM9 (%1): no answer within 2 s\n"
                            "COM6 (%2): in use by another program\n"
                            "no device at COM4 (%3)")
                 .arg(path9, path6, QString::fromStdString(missing)));
    // A failed Connect leaves the indicator as Disconnect does: unchecked and disabled.
    QVERIFY(!w.view()->connectionIndicator()->isChecked());
    QVERIFY(!w.view()->connectionIndicator()->isEnabled());
}

// A step of a level slider, and the slider at either end: the frame of the
// level it shows, the end's limit and nothing beyond it.
void TestDevice::levelStepSendsLevelFrame_data() {
    // `channel` is cast to ChannelId below; the row names show 1 as Treble Output and 2 as Bass
    // Output. `key` is the Qt key as an int. `text` is what the level edit must show, and `level`
    // is the value the frame must carry.
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("level");
    QTest::newRow("treble one step up") << 1 << int(Qt::Key_Right) << "-5.5" << -5.5f;
    QTest::newRow("treble at the top end") << 1 << int(Qt::Key_End) << "10" << 10.0f;
    QTest::newRow("bass at the bottom end") << 2 << int(Qt::Key_Home) << "-80" << -80.0f;
}

void TestDevice::levelStepSendsLevelFrame() {
    QFETCH(int, channel);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(float, level);
    const auto id = static_cast<ChannelId>(channel);
    openWindow();
    QVERIFY(connectWindow());
    // Counted after Connect, so the handshake is left out of the comparison.
    const std::size_t before = processor_->host->receivedFrames().size();

    QSlider* slider = w_->view()->levelSlider(id);
    // Focus is needed so that keyClick's key event is handled by the slider.
    slider->setFocus();
    QTest::keyClick(slider, static_cast<Qt::Key>(key));
    QCOMPARE(w_->view()->levelEdit(id)->text(), text);

    // Factory mode 0 with only this channel's level cell changed. The LevelFrame built from it is
    // the single frame the key press may cause.
    ModeRecord expected;
    expected.assign(FactoryMode(0));
    expected.setCell(ChannelLayoutOf(id).levelCell, level);
    const FrameBytes frame = BytesOf(protocol::LevelFrame(expected, 1, id));
    // A one-element vector, so any repeat or extra frame fails the check.
    QTRY_COMPARE_WITH_TIMEOUT(FramesOf(*processor_->host, before), std::vector<FrameBytes>{frame}, 3000);
}

void TestDevice::recallSendsModeRecallAndSaveToSendsNothing() {
    openWindow();
    QVERIFY(connectWindow());
    // Slider value -19 stands for -9.5 in the level cell, as the checks after Recall show. The two
    // frames awaited are the handshake and this level frame.
    w_->view()->levelSlider(ChannelId::Input)->setValue(-19);
    QTRY_COMPARE_WITH_TIMEOUT(processor_->host->receivedFrames().size(), std::size_t{2}, 3000);

    // Recall(2) goes out as ModeRecallFrame(2), followed by a handshake, which is the round trip
    // noted below.
    w_->trigger(command::Recall(2));
    QVERIFY(w_->settle());
    // The recall, and the round trip that shows the processor has it.
    QTRY_COMPARE_WITH_TIMEOUT(FramesOf(*processor_->host, 2),
                              (std::vector<FrameBytes>{BytesOf(protocol::ModeRecallFrame(2)),
                                                       BytesOf(protocol::HandshakeFrame())}),
                              3000);
    QCOMPARE(w_->store.modeIndex(), std::uint8_t{4});
    // The Input level is not part of what Recall replaces.
    QCOMPARE(w_->store.working.cell(cell::kInputLevel), -9.5f);  // cell 0 kept
    QCOMPARE(w_->view()->levelSlider(ChannelId::Input)->value(), -19);
    QCOMPARE(w_->store.working.cell(BandGainCell(0, 1)), 0.0f);  // Mode3's first Input band

    // Save To only copies the working set into bank[1]. The frame count staying at 4 (2 before the
    // recall, plus its 2) proves nothing went out, even after several sender passes.
    w_->trigger(command::SaveTo(1));
    QTest::qWait(400);  // several passes of the change sender
    QCOMPARE(processor_->host->receivedFrames().size(), std::size_t{4});
    QCOMPARE(w_->store.bank[1].cell(BandGainCell(0, 1)), 0.0f);
}

// The page at tab index 2 is on show when Bass Output is reset. The single frame expected is given
// as literal bytes rather than built by a protocol helper.
void TestDevice::resetWritesChannelResetForThePageOnShow() {
    openWindow();
    QVERIFY(connectWindow());
    w_->view()->tabBar()->setCurrentIndex(2);
    w_->trigger(command::Recall(1));
    QVERIFY(w_->settle());
    // Counted after the recall has settled, so its frames are not compared.
    const std::size_t before = processor_->host->receivedFrames().size();
    w_->view()->resetChannel(ChannelId::BassOutput, w_->store.modeIndex());
    QVERIFY(w_->settle());
    QTRY_COMPARE_WITH_TIMEOUT(FramesOf(*processor_->host, before),
                              (std::vector<FrameBytes>{{0xAA, 0xAF, 0x02, 0x02, 0x21, 0x01, 0x7F}}),
                              3000);
}

// Each step counts the frames first, runs its edit, and only then builds the expected frame.
// Because `working` is a reference, the frame carries the edited value. Exactly one frame must
// follow each edit. Steps five to seven use Treble Output and the last two use Bass Output, so the
// order of the table matters.
void TestDevice::pageEditsReachTheWire() {
    openWindow();
    QVERIFY(connectWindow());
    MainView* view = w_->view();
    // Looks up a page widget by object name. Each step casts it to the widget type it drives.
    const auto control = [view](ChannelId c, const char* name) { return view->page(c)->control(QLatin1String(name)); };
    const ModeRecord& working = w_->store.working;
    // One edit of each kind, each with the frame it must put on the line.
    const struct {
        const char* what;
        std::function<void()> edit;
        std::function<protocol::CommandFrame()> frame;
    } steps[] = {
        {"band gain spin",
         [&] { qobject_cast<SpinButtons*>(control(ChannelId::Input, "band3GainSpin"))->click(1); },
         [&] { return protocol::EqBandFrame(working, 1, ChannelId::Input, 2); }},
        {"limiter spin",
         [&] { qobject_cast<SpinButtons*>(control(ChannelId::Input, "limiterAttackSpin"))->click(1); },
         [&] { return protocol::LimiterFrame(working, 1, ChannelId::Input); }},
        {"delay slider", [&] { qobject_cast<QSlider*>(control(ChannelId::Input, "delaySlider"))->setValue(37); },
         [&] { return protocol::DelayFrame(working, 1); }},
        {"location", [&] { emit qobject_cast<QComboBox*>(control(ChannelId::Input, "locationList"))->activated(1); },
         [&] { return protocol::PhaseLocationFrame(working, 1, ChannelId::Input); }},
        {"high-pass slider",
         [&] {
             // Shows Treble Output before its controls are edited; this step and the two after it
             // act on that page.
             w_->showChannel(ChannelId::TrebleOutput);
             qobject_cast<QSlider*>(control(ChannelId::TrebleOutput, "highPassSlider"))->setValue(5000);
         },
         [&] { return *protocol::HighPassFrame(working, 1, ChannelId::TrebleOutput); }},
        {"mute", [&] { QTest::mouseClick(control(ChannelId::TrebleOutput, "muteButton"), Qt::LeftButton); },
         [&] { return *protocol::MuteFrame(working, 1, ChannelId::TrebleOutput); }},
        {"180", [&] { QTest::mouseClick(control(ChannelId::TrebleOutput, "phaseButton"), Qt::LeftButton); },
         [&] { return protocol::PhaseLocationFrame(working, 1, ChannelId::TrebleOutput); }},
        {"low-pass type",
         [&] {
             // Switches to Bass Output for this step and the typed Q that follows.
             w_->showChannel(ChannelId::BassOutput);
             emit qobject_cast<QComboBox*>(control(ChannelId::BassOutput, "lowPassTypeList"))->activated(2);
         },
         [&] { return *protocol::LowPassFrame(working, 1, ChannelId::BassOutput); }},
        {"typed Q",
         [&] {
             auto* edit = qobject_cast<QLineEdit*>(control(ChannelId::BassOutput, "band5QEdit"));
             edit->setText(QStringLiteral("3"));
             // Enter() from the test support commits the typed text, as the Return key would.
             Enter(edit);
         },
         [&] { return protocol::EqBandFrame(working, 1, ChannelId::BassOutput, 4); }},
    };
    for (const auto& step : steps) {
        const std::size_t before = processor_->host->receivedFrames().size();
        step.edit();
        const std::vector<FrameBytes> expected{BytesOf(step.frame())};
        // Waits up to 3 s for exactly this one frame, not a series of frames.
        QTRY_COMPARE_WITH_TIMEOUT(FramesOf(*processor_->host, before), expected, 3000);
        // Logged per step, so a failure log shows the last edit that did reach the wire.
        qInfo("%s: sent", step.what);
    }
}

// Drags the Input graph's marker 4 in 12 steps. The frame awaited is the EqBand frame for band
// index 4, built from the values where the drag ended. Intermediate frames may go out during the
// drag, but each must be an EqBand frame for that band.
void TestDevice::graphDragReachesTheWire() {
    openWindow();
    QVERIFY(connectWindow());
    ResponseGraph* g = w_->view()->page(ChannelId::Input)->graph();
    const QPointF start = MarkerPoint(g, 4);
    const std::size_t before = processor_->host->receivedFrames().size();
    Drag(g, start, Steps(start, QPointF(9, -6), 12), 25);  // a user's hand, slower than the events
    // Built after Drag returns, so `working` holds the final position of the drag.
    const FrameBytes last = BytesOf(protocol::EqBandFrame(w_->store.working, 1, ChannelId::Input, 4));
    QTRY_VERIFY_WITH_TIMEOUT(!FramesOf(*processor_->host, before).empty() &&
                                 FramesOf(*processor_->host, before).back() == last,
                             3000);
    QTest::qWait(250);  // nothing else follows
    const std::vector<FrameBytes> frames = FramesOf(*processor_->host, before);
    QCOMPARE(frames.back(), last);
    for (const FrameBytes& f : frames) QCOMPARE(f.size(), last.size());  // EqBand frames only
    for (const FrameBytes& f : frames) QCOMPARE(f[5], last[5]);          // of band 5
    // Logs how many of the 12 movements produced a frame.
    qInfo("%zu EqBand frames for 12 movements", frames.size());
}

// A limiter value typed on the Treble Output page and left by a click on
// the Input tab: the sender compares a channel's limiter only while it is
// the active channel, so the value must go out before the page changes.
// Several tries, since a sender pass falling between the two hid the fault.
void TestDevice::valueLeftByATabClickReachesTheWire() {
    openWindow();
    QVERIFY(connectWindow());
    // The window must be exposed and active for mouse clicks on the tab bar to act as a user's
    // clicks.
    QVERIFY(QTest::qWaitForWindowExposed(w_->window));
    QApplication::setActiveWindow(w_->window);
    QTabBar* tabs = w_->view()->tabBar();
    // A new value each round, so each round must cause a new frame instead of matching what was
    // already sent.
    for (int threshold : {-20, -21, -22, -23}) {
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        // Lets the page switch finish before the Treble Output control is looked up.
        QCoreApplication::sendPostedEvents();
        auto* edit = qobject_cast<QLineEdit*>(w_->view()->page(ChannelId::TrebleOutput)->control("limiterThresholdEdit"));
        QTest::qWait(100);  // the sender is idle
        const std::size_t before = processor_->host->receivedFrames().size();
        Type(edit, QString::number(threshold));
        // The Input tab is clicked straight after typing, with no wait, which is the case under
        // test.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        // The active channel has already changed when the click returns. The typed threshold is in
        // the working set at that point.
        QCOMPARE(w_->store.activeChannel(), ChannelId::Input);
        QCOMPARE(w_->store.working.cell(cell::kTrebleLimiterThreshold), static_cast<float>(threshold));
        const std::vector<FrameBytes> expected{
            BytesOf(protocol::LimiterFrame(w_->store.working, 1, ChannelId::TrebleOutput))};
        // Exactly one limiter frame for Treble Output must arrive, even though that channel is no
        // longer active.
        QTRY_COMPARE_WITH_TIMEOUT(FramesOf(*processor_->host, before), expected, 3000);
    }
}

void TestDevice::undoOfResetSendsTheBands() {
    openWindow();
    QVERIFY(connectWindow());
    ParameterStore& s = w_->store;
    // BandGainCell band numbers run 1..kBandCount here, while EqBandFrame below takes
    // 0..kBandCount-1. Band 4 gets -4, which the last check reads back after Undo.
    for (int band = 1; band <= kBandCount; ++band) s.editCell(BandGainCell(0, band), -1.0f * band);
    // The last band being sent means all ten were; 5 s allows for about 100 ms per frame.
    QTRY_COMPARE_WITH_TIMEOUT(s.sent.cell(BandGainCell(0, 10)), -10.0f, 5000);
    // A short idle period, so no late band frame falls into the reset's count.
    QTest::qWait(150);
    const std::size_t beforeReset = processor_->host->receivedFrames().size();
    ChannelPage* input = w_->view()->page(ChannelId::Input);
    qobject_cast<QPushButton*>(input->control("resetButton"))->click();
    QVERIFY(w_->settle());
    // The reset goes out as one ChannelReset frame, not as ten band frames.
    QTRY_COMPARE_WITH_TIMEOUT(FramesOf(*processor_->host, beforeReset),
                              std::vector<FrameBytes>{BytesOf(protocol::ChannelResetFrame(1, ChannelId::Input))}, 3000);

    const std::size_t beforeUndo = processor_->host->receivedFrames().size();
    // Undo must bring back each band's value with one EqBand frame per band, in band order, and
    // nothing else.
    w_->trigger(Command::Undo);
    std::vector<FrameBytes> bands;
    for (int band = 0; band < kBandCount; ++band)
        bands.push_back(BytesOf(protocol::EqBandFrame(s.working, 1, ChannelId::Input, band)));
    QTRY_COMPARE_WITH_TIMEOUT(FramesOf(*processor_->host, beforeUndo), bands, 5000);
    QCOMPARE(s.working.cell(BandGainCell(0, 4)), -4.0f);
}

// Verify after Verify, after Upload and after a Download that verifies: each
// waits for the processor's own upload, says the same, and leaves the stored
// modes and the working set alone, also once the line has gone quiet.
void TestDevice::verifyAgainAndAgainLeavesTheModesAlone() {
    // The processor holds UploadBank while the window holds the factory bank. replyGapMs spaces
    // out the processor's replies, which makes each upload take a while.
    openWindow(UploadBank(), [](sim::HostOptions& o) { o.replyGapMs = 20; });  // other modes than the window's
    QVERIFY(connectWindow());
    ParameterStore& s = w_->store;
    // Two edits to the first Input band are sent, then stored into mode 0 by SaveTo(0), so the
    // Verify compares them too.
    s.editCell(BandGainCell(0, 1), 1.8f);
    s.editCell(BandFrequencyCell(0, 1), 26.8f);
    QTRY_VERIFY_WITH_TIMEOUT(s.sent.values() == s.working.values(), 3000);
    w_->trigger(command::SaveTo(0));

    ModeBankValues bank = s.bankValues();
    CellValues working = s.working.values();
    // Compares the raw bytes of the bank and the working set with the snapshots. The temporary
    // from bankValues() lives until the end of the full expression, so data() stays valid for
    // memcmp.
    const auto unchanged = [&] {
        return std::memcmp(&bank, s.bankValues().data(), sizeof bank) == 0 && s.working.values() == working;
    };
    std::vector<qint64> verifyMs;
    // Triggers Verify or Download, and for Download ticks the box's verify check right after the
    // trigger. A 20 ms timer records whether an upload box ever appeared. The result counts only
    // if settle succeeds within 60 s and exactly one new report arrives. It returns "an upload
    // box" or "no report" instead of the report text, so a text comparison also proves no upload
    // box was shown.
    const auto verify = [&](Command command) {
        QElapsedTimer took;
        took.start();
        w_->trigger(command);
        if (command == Command::Download) w_->view()->downloadBox()->verifyCheck()->setChecked(true);
        bool boxShown = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] { boxShown = boxShown || w_->view()->uploadBox(); });
        watch.start(20);
        const std::size_t reports = w_->prompts.reports.size();
        if (!w_->settle(60000) || w_->prompts.reports.size() != reports + 1) return QStringLiteral("no report");
        verifyMs.push_back(took.elapsed());
        QCoreApplication::sendPostedEvents();
        return boxShown ? QStringLiteral("an upload box") : w_->prompts.reports.back().text;
    };

    const QString differ = verify(Command::Verify);
    // The processor's bank differs from the window's in 20 settings.
    QVERIFY2(differ.startsWith(QStringLiteral("20 settings differ")), qPrintable(differ));
    QVERIFY(differ.contains(
        QStringLiteral("\nMode3(Live)  Bass Output low-pass frequency: expected 3000 Hz, processor 2500 Hz\n")));
    // The Input level is compared too, under its own heading.
    QVERIFY(differ.contains(QStringLiteral("not carried by a Download; set live while connected:\n"
                                           "Mode1(Music)  Input level: expected -10 dB, processor -21 dB\n")));
    QVERIFY(unchanged());
    // A second Verify must give the same text, so the first one did not take the processor's
    // values over.
    QCOMPARE(verify(Command::Verify), differ);
    QVERIFY(unchanged());

    QElapsedTimer uploading;
    uploading.start();
    w_->trigger(Command::Upload);
    // The box must appear within 3 s and close within 20 s; the time taken is the yardstick for
    // each Verify.
    QTRY_VERIFY_WITH_TIMEOUT(w_->view()->uploadBox() != nullptr, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(w_->view()->uploadBox() == nullptr, 20000);
    const qint64 uploadMs = uploading.elapsed();
    QVERIFY(w_->settle());
    QCOMPARE(s.bank[0].cell(BandGainCell(0, 1)), 1.8f);  // the table entry, not the line's 1.79
    QCOMPARE(s.bank[0].cell(BandFrequencyCell(0, 1)), 26.8f);
    // New snapshots, since the Upload has replaced both the bank and the working set.
    bank = s.bankValues();
    working = s.working.values();

    // After the Upload, every Verify and the Download with its verify must find nothing different.
    const QString same = QStringLiteral("The processor holds all four modes as expected.\n");
    QCOMPARE(verify(Command::Verify), same);
    QVERIFY(unchanged());
    QCOMPARE(verify(Command::Download), same);
    QCOMPARE(w_->prompts.texts(), QStringList{"Download Finished!"});
    QVERIFY(unchanged());
    QCOMPARE(verify(Command::Verify), same);

    for (qint64 ms : verifyMs) qInfo("verify took %lld ms; the upload %lld ms", ms, uploadMs);
    // Each Verify waits for the processor's whole upload, so it takes at least 90% of the Upload's
    // time: an upload of 6000 ms needs each Verify to take at least 5400 ms.
    for (qint64 ms : verifyMs) QVERIFY(ms >= uploadMs * 9 / 10);
    // Index 3 is the fourth recorded call, the Download, which must also cover the download
    // itself.
    QVERIFY(verifyMs[3] >= 8300 + uploadMs * 9 / 10);  // the download, then the verify
    // Nothing arrives later that could change them.
    std::uint64_t taken = 0;
    // Repeats 500 ms waits until the link takes no new frame during one of them, then checks once
    // more.
    do {
        taken = w_->link.framesTaken();
        QTest::qWait(500);
    } while (w_->link.framesTaken() != taken);
    QVERIFY(unchanged());
}

void TestDevice::downloadSendsAllFramesWithProgress() {
    openWindow();
    QVERIFY(connectWindow());
    // A mode-4 value set only in the window's bank; the processor's copy must equal it after the
    // download.
    w_->store.bank[3].setCell(BandGainCell(1, 4), 2.5f);
    w_->trigger(command::Recall(1));
    QVERIFY(w_->settle());
    const std::size_t before = processor_->host->receivedFrames().size();

    StallProbe probe;
    int highestProgress = 0;
    QTimer watch;
    // Polls the box's value every 50 ms. A highest value above 100 of 166 shows progress advanced
    // while the box was open.
    connect(&watch, &QTimer::timeout, [&] {
        if (DownloadBox* box = w_->view()->downloadBox())
            highestProgress = std::max(highestProgress, box->value());
    });
    watch.start(50);
    w_->trigger(Command::Download);
    // The box exists as soon as trigger() returns.
    DownloadBox* box = w_->view()->downloadBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("Download"));
    QCOMPARE(box->labelText(), QStringLiteral("Downloading..."));
    // One step per frame: frames[0] is the start mark and frames[165] the end mark, 166 in all.
    QCOMPARE(box->maximum(), 166);
    QVERIFY(!box->verifyAfter());  // off unless asked for
    // Ticked after the start, so the run ends with a verify.
    box->verifyCheck()->setChecked(true);
    // Upload stays disabled while the download runs.
    QVERIFY(!w_->view()->commandEnabled(Command::Upload));
    QVERIFY(w_->settle(20000));
    qInfo("Download (166 frames): longest event-loop stall %lld ms", probe.worstMs());
    QVERIFY2(probe.worstMs() < 1000, "the window froze during Download");

    QVERIFY(highestProgress > 100);
    QTRY_VERIFY(w_->view()->downloadBox() == nullptr);
    QCOMPARE(w_->prompts.texts(), QStringList{"Download Finished!"});
    QCOMPARE(w_->prompts.messages.front().caption, QStringLiteral("Velotune"));
    // The download, then the verify's upload request.
    QTRY_COMPARE_WITH_TIMEOUT(processor_->host->receivedFrames().size(), before + 168, 3000);
    const std::vector<FrameBytes> frames = FramesOf(*processor_->host, before);
    QCOMPARE(frames.front(), BytesOf(protocol::DownloadStartFrame()));
    QCOMPARE(frames[165], BytesOf(protocol::DownloadEndFrame()));
    QCOMPARE(frames[166], BytesOf(protocol::HandshakeFrame()));  // the round trip behind the end mark
    QCOMPARE(frames.back(), BytesOf(protocol::UploadFrame()));
    // The processor now holds the value set in bank[3] before the download.
    QCOMPARE(processor_->host->modes()[3][BandGainCell(1, 4)], 2.5f);
    QCOMPARE(w_->prompts.reports.size(), std::size_t{1});
    QCOMPARE(w_->prompts.reports.front().text, QStringLiteral("The processor holds all four modes as expected.\n"));
    QCOMPARE(w_->store.modeIndex(), std::uint8_t{1});
    RefreshMenus(*w_->window);
    QVERIFY(w_->window->commandAction(command::Recall(0))->isChecked());
    QVERIFY(w_->view()->connectionIndicator()->isChecked());
}

void TestDevice::uploadTakesOverMode1() {
    const ModeBankValues bank = UploadBank();
    openWindow(bank);
    QVERIFY(connectWindow());
    w_->trigger(command::Recall(3));
    QVERIFY(w_->settle());
    MainView* v = w_->view();
    int reloads[kChannelCount];
    // Each page's reload count is taken before the Upload, so the one reload it should cause can
    // be counted.
    for (int c = 0; c < kChannelCount; ++c) reloads[c] = v->page(static_cast<ChannelId>(c))->reloadCount();

    w_->trigger(Command::Upload);
    QTRY_VERIFY_WITH_TIMEOUT(v->uploadBox() != nullptr, 3000);
    QCOMPARE(v->uploadBox()->windowTitle(), QStringLiteral("UpLoading"));
    QCOMPARE(v->uploadBox()->text(), QStringLiteral("Uploading......"));
    // The count goes up as the settings arrive.
    QTRY_VERIFY_WITH_TIMEOUT(v->uploadBox()->informativeText().section(QLatin1Char(' '), 0, 0).toInt() > 0, 5000);
    QVERIFY(v->uploadBox()->informativeText().endsWith(QStringLiteral(" of 180")));
    QTRY_VERIFY_WITH_TIMEOUT(v->uploadBox() == nullptr, 20000);
    // Lets pending updates reach the widgets before they are read.
    QCoreApplication::processEvents();

    QCOMPARE(w_->store.bankValues(), bank);
    // Mode 1 is taken over as the working set, and as the sent set, so nothing is resent
    // afterwards.
    QCOMPARE(w_->store.working.values(), bank[0]);  // cell 0 included
    QCOMPARE(w_->store.sent.values(), bank[0]);
    QCOMPARE(w_->store.modeIndex(), std::uint8_t{1});
    // The Input level -21 dB shows as -42 on the slider, at the same two steps per dB as -19 for
    // -9.5.
    QCOMPARE(v->levelSlider(ChannelId::Input)->value(), -42);
    QCOMPARE(v->levelEdit(ChannelId::TrebleOutput)->text(), QStringLiteral("-2.5"));
    QCOMPARE(v->levelEdit(ChannelId::BassOutput)->text(), QStringLiteral("3"));
    for (int c = 0; c < kChannelCount; ++c)
        QCOMPARE(v->page(static_cast<ChannelId>(c))->reloadCount(), reloads[c] + 1);
    QCOMPARE(w_->prompts.texts(), QStringList{});
}

// The processor leaves out five settings: the window takes over what came
// and says what did not.
void TestDevice::uploadIncompleteWarns() {
    // Five dropped frames turn 180 into the 175 reported below.
    openWindow(std::nullopt, [](sim::HostOptions& o) { o.dropUploadFrames = 5; });
    QVERIFY(connectWindow());
    w_->trigger(Command::Upload);
    QTRY_VERIFY_WITH_TIMEOUT(w_->view()->uploadBox() != nullptr, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(w_->view()->uploadBox() == nullptr, 20000);
    QCOMPARE(w_->prompts.texts(),
             QStringList{"Upload incomplete: 175 of 180 settings received; the missing ones keep their "
                         "previous values."});
    QVERIFY(w_->prompts.messages.front().icon == PromptIcon::Warning);
    // The partial result is still taken over, with mode index 1 as after a full upload.
    QCOMPARE(w_->store.modeIndex(), std::uint8_t{1});
}

// The line damages some of the processor's replies: they are dropped, and
// an upload with any of them missing is not taken into the stored modes.
void TestDevice::uploadWithDamagedRepliesWritesNothing() {
    // About one reply in fifty is damaged. Any damaged reply must leave both the bank and the
    // working set as they were.
    openWindow(UploadBank(), [](sim::HostOptions& o) { o.damageReplyShare = 0.02; });
    QVERIFY(connectWindow());
    const ModeBankValues before = w_->store.bankValues();
    const CellValues working = w_->store.working.values();
    w_->trigger(Command::Upload);
    QTRY_VERIFY_WITH_TIMEOUT(w_->view()->uploadBox() != nullptr, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(w_->view()->uploadBox() == nullptr, 20000);
    QCOMPARE(w_->prompts.messages.size(), std::size_t{1});
    const QString text = w_->prompts.messages.front().text;
    QVERIFY2(text.startsWith(QStringLiteral("Upload incomplete: ")) &&
                 text.contains(QStringLiteral("damaged on the line")) &&
                 text.endsWith(QStringLiteral("; nothing written.")),
             qPrintable(text));
    QVERIFY(w_->prompts.messages.front().icon == PromptIcon::Warning);
    QCOMPARE(w_->store.bankValues(), before);
    QCOMPARE(w_->store.working.values(), working);
}

// A loopback plug answers the handshake with itself and turns the Upload
// request into an upload start that nothing follows: the box gives up.
void TestDevice::uploadFromAnEchoingAdapterGivesUp() {
    engine::LinkOptions options;
    // 400 ms of silence ends an upload; the message states it as 0.4 s.
    options.uploadSilenceLimit = std::chrono::milliseconds(400);
    openWindow(std::nullopt, [](sim::HostOptions& o) { o.echo = true; }, options);
    QVERIFY(connectWindow());
    w_->trigger(Command::Upload);
    QTRY_VERIFY_WITH_TIMEOUT(w_->view()->uploadBox() != nullptr, 3000);
    // Allows 3 s, well above the 400 ms silence limit.
    QTRY_VERIFY_WITH_TIMEOUT(w_->view()->uploadBox() == nullptr, 3000);
    QCOMPARE(w_->prompts.texts(), QStringList{"Upload stopped: the processor sent nothing for 0.4 s."});
    QVERIFY(w_->prompts.messages.front().icon == PromptIcon::Warning);

    // The Upload is over: the start the verify's request echoes is the
    // verify's own, which shows no box and fails.
    bool boxShown = false;
    // As in the verify helper, records whether an upload box appeared at any point during the
    // Verify.
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] { boxShown = boxShown || w_->view()->uploadBox(); });
    watch.start(20);
    w_->trigger(Command::Verify);
    QVERIFY(w_->settle());
    QVERIFY(!boxShown);
    // Two messages: the Upload's warning and the Verify's failure.
    QCOMPARE(w_->prompts.messages.size(), std::size_t{2});
    QVERIFY(w_->prompts.messages.back().text.startsWith(QStringLiteral("Verify failed: the processor sent nothing")));
}

void TestDevice::lostPortClearsIndicator() {
    openWindow();
    QVERIFY(connectWindow());
    // The port's device disappears while connected; the window must notice it without any command
    // being issued.
    processor_->host->vanish();
    QTRY_VERIFY_WITH_TIMEOUT(!w_->view()->connectionIndicator()->isChecked(), 3000);
    QVERIFY(!w_->view()->connectionIndicator()->isEnabled());
    QVERIFY(w_->settle());
    QVERIFY(!w_->link.portOpen());
    // The loss is shown only in the indicator and the status bar, with no message box.
    QVERIFY(w_->prompts.messages.empty());
}

// Beside the message pane: the port of the last Connect (and its loss until
// the next one), whether the change sender has cells to send, and whether
// the working set still equals the mode it came from.
void TestDevice::statusBarSaysWhereAndWhatIsSent() {
    openWindow();
    // Read before Connect: not connected, the sync field hidden, and the mode field naming Mode1.
    StatusFields* fields = w_->window->statusFields();
    QVERIFY(fields);
    QLabel* where = fields->connectionField();
    QLabel* sync = fields->syncField();
    QLabel* mode = fields->modeField();
    QCOMPARE(where->text(), QStringLiteral("Not connected"));
    QVERIFY(sync->isHidden());
    QCOMPARE(mode->text(), QStringLiteral("Mode1"));

    // The same port text is used for both "Connected:" and "Port lost:".
    const QString port = QStringLiteral("COM5 (%1)").arg(QString::fromStdString(processor_->host->linkPath()));
    QVERIFY(connectWindow());
    QCOMPARE(where->text(), QStringLiteral("Connected: ") + port);
    QTRY_COMPARE(sync->text(), QStringLiteral("All changes sent"));
    QVERIFY(!sync->isHidden());

    // Ten band gains take the sender about a second (100 ms per frame).
    for (int b = 1; b <= kBandCount; ++b) w_->store.editCell(BandGainCell(1, b), -3.0f);
    // The sync field must show "Sending…" while the ten band frames are still queued.
    QTRY_COMPARE_WITH_TIMEOUT(sync->text(), QStringLiteral("Sending…"), 2000);
    QCOMPARE(mode->text(), QStringLiteral("Mode1 (edited)"));
    QTRY_COMPARE_WITH_TIMEOUT(sync->text(), QStringLiteral("All changes sent"), 5000);
    QCOMPARE(mode->text(), QStringLiteral("Mode1 (edited)"));  // sent is not stored in a mode

    // Save To and Recall name the mode the working set now matches.
    w_->trigger(command::SaveTo(2));
    // SaveTo(2) names the working set Mode3, and Recall(1) names it Mode2: index n is shown as
    // Mode n+1.
    QTRY_COMPARE(mode->text(), QStringLiteral("Mode3"));
    w_->trigger(command::Recall(1));
    QVERIFY(w_->settle());
    QTRY_COMPARE(mode->text(), QStringLiteral("Mode2"));
    w_->store.editCell(BandGainCell(0, 4), 5.0f);
    // Any edit after a recall brings back "(edited)".
    QTRY_COMPARE(mode->text(), QStringLiteral("Mode2 (edited)"));

    w_->trigger(Command::Disconnect);
    QVERIFY(w_->settle());
    // Disconnect clears the port text and hides the sync field again.
    QCOMPARE(where->text(), QStringLiteral("Not connected"));
    QVERIFY(sync->isHidden());

    QVERIFY(connectWindow());
    QCOMPARE(where->text(), QStringLiteral("Connected: ") + port);
    processor_->host->vanish();
    // A lost port keeps the port it was on in the text and hides the sync field.
    QTRY_COMPARE_WITH_TIMEOUT(where->text(), QStringLiteral("Port lost: ") + port, 3000);
    QVERIFY(sync->isHidden());
    // The loss stays said while nothing else happens.
    QTest::qWait(2 * StatusFields::kRefreshMs);
    QCOMPARE(where->text(), QStringLiteral("Port lost: ") + port);
}

void TestDevice::lostPortDuringDownloadSaysNotFinished() {
    openWindow();
    QVERIFY(connectWindow());
    w_->trigger(Command::Download);
    // Waits until at least 10 frames are out, so the loss falls in the middle of the download.
    QTRY_VERIFY_WITH_TIMEOUT(w_->view()->downloadBox() && w_->view()->downloadBox()->value() >= 10,
                             5000);
    processor_->host->vanish();
    QVERIFY(w_->settle());
    QTRY_VERIFY(w_->view()->downloadBox() == nullptr);
    QVERIFY(!w_->view()->connectionIndicator()->isChecked());
    QCOMPARE(w_->prompts.messages.size(), std::size_t{1});
    const auto& said = w_->prompts.messages.front();
    // The captured count must be at least 10, since the port was lost after that point.
    const QRegularExpression stopped(
        QStringLiteral("^Download stopped: the port was lost after (\\d+) of 166 frames\\.$"));
    const QRegularExpressionMatch match = stopped.match(said.text);
    QVERIFY2(match.hasMatch(), qPrintable(said.text));
    QVERIFY(match.captured(1).toInt() >= 10);
    QVERIFY(said.icon == PromptIcon::Warning);
}

// The window and the link behind it go at once, as the program ends them:
// the download stops at its next frame instead of holding the closing
// program for the rest of its 8 seconds.
void TestDevice::closingDuringDownloadEndsIt() {
    openWindow();
    QVERIFY(connectWindow());
    w_->trigger(Command::Download);
    QTRY_VERIFY_WITH_TIMEOUT(w_->view()->downloadBox() && w_->view()->downloadBox()->value() >= 10,
                             5000);
    QElapsedTimer closing;
    closing.start();
    w_->close();
    qInfo("closing during Download took %lld ms", closing.elapsed());
    QVERIFY(closing.elapsed() < 3000);
    // Under 100 frames in all, handshake included, so the download stopped well short of its 166
    // frames.
    QVERIFY(processor_->host->receivedFrames().size() < 100u);
}

// Qt Test runs the private slots in declaration order, with init() before and cleanup() after each
// one, and one run per data row for levelStepSendsLevelFrame.
QTEST_MAIN(TestDevice)
#include "tst_device.moc"
