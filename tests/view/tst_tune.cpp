// Control > Tune by Measurement... in the real window (offscreen), against
// the simulated loudspeaker in a private PipeWire server: a run is one undo
// step "Tune Input" whose undo sends the old bands to the processor, the
// curves and the line are shown, the status bar says "(edited)", and the
// dialog's Save To choice saves the result.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "app/StatusFields.h"
#include "graph/view/ResponseGraph.h"
#include "protocol/Frames.h"
#include "support/SpawnedSim.h"
#include "pages/ChannelPage.h"
#include "support/WindowFixture.h"
#include "support/PrivateAudio.h"
#include "view/Command.h"
#include "view/TuneDialog.h"
#include "widgets/EditHistory.h"

using namespace velotune;
using namespace velotune::test;

class TestTune : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void runIsOneUndoStepAndUndoSendsTheOldBands();

private:
    // Opens the dialog on the Input page, runs it and waits for its end.
    TuneDialog* run(int saveChoice);

    std::unique_ptr<testing::PrivateAudio> audio_;
    std::unique_ptr<testing::SpawnedSim> sim_;
    std::unique_ptr<WindowFixture> w_;
};

void TestTune::initTestCase() {
    audio_ = std::make_unique<testing::PrivateAudio>();
    QVERIFY2(audio_->ready(), audio_->logs().c_str());
    const std::string tty = audio_->dir() + "/ttySim";
    sim_ = std::make_unique<testing::SpawnedSim>(
        tty, audio_->dir() + "/sim.log", std::vector<std::string>{"--audio", "--room-seed", "1"});
    QVERIFY(sim_->ready());
    ports::PortMap map;
    map.add(5, tty);
    w_ = std::make_unique<WindowFixture>(std::move(map));
    QVERIFY(w_->showAndWait());
    w_->trigger(Command::Connect);
    QVERIFY(w_->settle() && w_->link.connected());
}

void TestTune::cleanupTestCase() {
    w_.reset();
    sim_.reset();
    audio_.reset();
}

TuneDialog* TestTune::run(int saveChoice) {
    w_->showChannel(ChannelId::Input);
    w_->trigger(Command::Tune);
    auto* dialog = w_->view()->findChild<TuneDialog*>();
    if (dialog == nullptr) return nullptr;
    dialog->sweepEdit()->setValue(1.5);
    dialog->saveChoice()->setCurrentIndex(saveChoice);
    QSignalSpy finished(dialog, &TuneDialog::runFinished);
    QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
    if (!dialog->running() || dialog->startButton()->isEnabled()) return nullptr;
    if (!finished.wait(60000)) return nullptr;
    return dialog;
}

void TestTune::runIsOneUndoStepAndUndoSendsTheOldBands() {
    const CellValues before = w_->store.working.values();
    TuneDialog* dialog = run(0);
    QVERIFY(dialog);
    QVERIFY2(dialog->outcome()->tuned, dialog->messageLabel()->text().toUtf8());
    QVERIFY(dialog->lineLabel()->text().startsWith(QStringLiteral("before: RMS ")));
    QVERIFY(dialog->lineLabel()->text().contains(QStringLiteral("; after vs predicted: RMS ")));
    QCOMPARE(w_->view()->page(ChannelId::Input)->graph()->overlay().size(), std::size_t{4});
    QVERIFY(w_->store.working.values() != before);
    // One step for the run, and the working set is an edit of Mode1.
    QCOMPARE(w_->view()->history().stack().count(), 1);
    QCOMPARE(w_->window->commandAction(Command::Undo)->text(), QStringLiteral("Undo Tune Input"));
    auto* fields = w_->window->findChild<StatusFields*>();
    QVERIFY(fields);
    fields->refresh();
    QCOMPARE(fields->modeField()->text(), QStringLiteral("Mode1 (edited)"));

    // Closed, the overlay goes; Undo sends the old bands to the processor.
    dialog->close();
    QTRY_VERIFY(w_->view()->findChild<TuneDialog*>() == nullptr);
    QVERIFY(w_->view()->page(ChannelId::Input)->graph()->overlay().empty());
    const std::size_t framesBefore = sim_->frames().size();
    w_->trigger(Command::Undo);
    QVERIFY(w_->store.working.values() == before);
    QTRY_VERIFY_WITH_TIMEOUT(!w_->link.sendingChanges() && w_->store.sent.values() == before, 10000);
    const auto frames = sim_->framesOnce(framesBefore + 1);
    for (int band = 0; band < kBandCount; ++band) {
        const protocol::CommandFrame old = protocol::EqBandFrame(w_->store.working, 1, ChannelId::Input, band);
        const std::vector<std::uint8_t> bytes(old.bytes().begin(), old.bytes().end());
        bool found = false;
        for (std::size_t i = framesBefore; i < frames.size(); ++i) found = found || frames[i].bytes == bytes;
        QVERIFY2(found, ("band " + std::to_string(band + 1)).c_str());
    }

    // Run again, saving into Mode2 at the end.
    dialog = run(2);
    QVERIFY(dialog);
    QVERIFY(dialog->outcome()->tuned);
    QVERIFY(dialog->messageLabel()->text().endsWith(QStringLiteral("Saved to Mode2(Club).")));
    for (int n = 1; n < kCellCount; ++n) QCOMPARE(w_->store.bank[1].cell(n), w_->store.working.cell(n));
    QVERIFY(w_->view()->savedModeMarks()[1]);
    fields->refresh();
    QCOMPARE(fields->modeField()->text(), QStringLiteral("Mode2"));
    dialog->close();
}

QTEST_MAIN(TestTune)
#include "tst_tune.moc"
