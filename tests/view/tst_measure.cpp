// Control > "Measure..." in the real window (offscreen), with a stand-in
// sound card (a known filter, noise, an ADC that clips; it can fail or
// stall): the level check before the sweep, the measurement drawn over
// every page's graph and kept (the last three), Save measurement, Fit EQ
// offering it, and the bad days (silence, clipping, a missing device,
// Cancel) said in the dialog. Nothing of it changes the working set or
// sends a frame. The same dialog against PortAudio and the simulated
// loudspeaker is tried by hand (README, "Measure").

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>
#include <sstream>

#include "fit/MeasurementFit.h"
#include "graph/view/ResponseGraph.h"
#include "support/SyntheticPath.h"
#include "measure/TakeChecks.h"
#include "model/ValueTables.h"
#include "pages/ChannelPage.h"
#include "support/WindowFixture.h"
#include "view/Command.h"
#include "view/FitEqDialog.h"
#include "view/MeasureDialog.h"

using namespace velotune;
using namespace velotune::test;
using measure::testing::Biquad;
using measure::testing::StandInAudio;

class TestMeasure : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void measurementIsDrawnKeptAndChangesNothing();
    void saveWritesTheTextAndTheImpulseResponse();
    void fitEqOffersTheMeasurements();
    void badDaysAreSaidInTheDialog_data();
    void badDaysAreSaidInTheDialog();
    void cancelStopsAStalledTake();

private:
    // Opens the dialog with a 1 s sweep.
    MeasureDialog* openDialog();
    // Clicks Measure and waits for the take to end (true).
    bool measureOnce(MeasureDialog* dialog);

    std::shared_ptr<StandInAudio> audio_;
    std::unique_ptr<WindowFixture> w_;
    QTemporaryDir dir_;
};

void TestMeasure::init() {
    audio_ = std::make_shared<StandInAudio>();
    audio_->filter = Biquad::Peaking(1000, 2, 6, 48000);
    w_ = std::make_unique<WindowFixture>();
    w_->view()->useAudio(audio_, [] { return std::vector<std::string>{"default", "Stand-in card"}; });
    QVERIFY(w_->showAndWait());
}

void TestMeasure::cleanup() {
    w_.reset();
    audio_.reset();
}

MeasureDialog* TestMeasure::openDialog() {
    w_->trigger(Command::Measure);
    MeasureDialog* dialog = w_->view()->measureDialog();
    if (dialog) dialog->sweepEdit()->setValue(1.0);
    return dialog;
}

bool TestMeasure::measureOnce(MeasureDialog* dialog) {
    QSignalSpy ended(dialog, &MeasureDialog::takeEnded);
    dialog->measureButton()->click();
    return ended.wait(20000) || ended.count() > 0;
}

void TestMeasure::measurementIsDrawnKeptAndChangesNothing() {
    const CellValues before = w_->store.working.values();
    MeasureDialog* dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->levelEdit()->value(), -12.0);
    // The devices arrive from their own thread; "default" is there from the start.
    QTRY_COMPARE(dialog->outputList()->count(), 2);
    QCOMPARE(dialog->inputList()->itemText(1), QStringLiteral("Stand-in card"));

    QVERIFY(measureOnce(dialog));
    QVERIFY2(dialog->lastMeasurement().has_value(), qPrintable(dialog->statusLabel()->text()));
    // The level check ran first (one tone, then the sweep's take) and says what it read.
    QCOMPARE(audio_->takes, 2);
    QVERIFY2(dialog->levelLabel()->text().startsWith(QStringLiteral("Input level: ")),
             qPrintable(dialog->levelLabel()->text()));
    QCOMPARE(dialog->progressBar()->value(), 100);
    QVERIFY(dialog->saveButton()->isEnabled());
    QVERIFY(dialog->statusLabel()->text().startsWith(QStringLiteral("Measured: delay ")));

    // On every page's graph, with its time and settings in the legend; the
    // band's 6 dB at 1 kHz shows against 100 Hz.
    const measure::Measurement& m = *dialog->lastMeasurement();
    for (const ChannelId c : {ChannelId::Input, ChannelId::TrebleOutput, ChannelId::BassOutput}) {
        const auto& curves = w_->view()->page(c)->graph()->measured();
        QCOMPARE(curves.size(), std::size_t{1});
        QCOMPARE(curves[0].label, MeasurementShelf::Label(m));
        QVERIFY(curves[0].label.contains(QStringLiteral(" 1 s -12 dBFS x2")));
    }
    const auto& grid = w_->view()->page(ChannelId::Input)->graph()->measured()[0].levelDb;
    const auto at = [&grid](double hz) {
        std::size_t best = 0;
        for (std::size_t i = 0; i < kGridSize; ++i)
            if (std::abs(std::log(FrequencyTable[i] / hz)) < std::abs(std::log(FrequencyTable[best] / hz)))
                best = i;
        return grid[best];
    };
    QVERIFY(std::abs(at(1000) - at(100) - 6.0) < 0.3);
    // Drawn where it was measured, 20 Hz - 20 kHz, and nowhere else.
    QVERIFY(std::isfinite(at(20.5)) && std::isfinite(at(19500)));
    QVERIFY(!std::isfinite(at(12)) && !std::isfinite(at(23000)));

    // Three more: the last three are kept, newest first.
    dialog->averagesEdit()->setValue(1);
    for (int k = 0; k < 3; ++k) QVERIFY(measureOnce(dialog));
    QCOMPARE(w_->view()->measurements().measurements().size(), std::size_t{3});
    QCOMPARE(w_->view()->page(ChannelId::BassOutput)->graph()->measured().size(), std::size_t{3});
    QVERIFY(w_->view()->measurements().measurements()[0].settings.averages == 1);
    QVERIFY(w_->view()->measurements().measurements()[2].settings.averages == 1);

    QVERIFY(w_->store.working.values() == before);
    QVERIFY(!w_->view()->busy());
    dialog->reject();
    QTRY_VERIFY(w_->view()->measureDialog() == nullptr);
    // The curves stay after the dialog has gone.
    QCOMPARE(w_->view()->page(ChannelId::Input)->graph()->measured().size(), std::size_t{3});
}

void TestMeasure::saveWritesTheTextAndTheImpulseResponse() {
    MeasureDialog* dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(!dialog->saveButton()->isEnabled());
    QVERIFY(measureOnce(dialog));
    w_->prompts.paths << dir_.filePath(QStringLiteral("speaker.txt"));
    dialog->saveButton()->click();
    std::ifstream text(dir_.filePath(QStringLiteral("speaker.txt")).toStdString());
    std::stringstream read;
    read << text.rdbuf();
    QVERIFY(read.str().find("* Freq(Hz) SPL(dB) Phase(degrees)\n") != std::string::npos);
    QVERIFY(QFileInfo(dir_.filePath(QStringLiteral("speaker.wav"))).size() > 48000 / 4 * 4);
    QCOMPARE(dialog->statusLabel()->text(),
             QStringLiteral("Saved speaker.txt and the impulse response speaker.wav."));
}

void TestMeasure::fitEqOffersTheMeasurements() {
    MeasureDialog* dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(measureOnce(dialog));
    const QString item = QStringLiteral("Measured ") + MeasurementShelf::Label(*dialog->lastMeasurement());
    w_->prompts.choices << item;
    w_->trigger(Command::FitEq);
    QCOMPARE(w_->prompts.choiceQuestions.size(), 1);
    QCOMPARE(w_->prompts.choiceQuestions[0], QStringLiteral("Fit EQ to Measurement|Fit the bands to|") +
                                                 item + QStringLiteral(",A measurement file..."));
    QVERIFY(w_->prompts.dialogs.isEmpty());  // no file asked for
    FitEqDialog* fit = w_->view()->fitDialog();
    QVERIFY(fit);
    QTRY_VERIFY_WITH_TIMEOUT(fit->shownFit().has_value() && !fit->fitPending(), 20000);
    // The fit cuts the measured 6 dB at 1 kHz.
    bool cutNear1k = false;
    for (const fit::FittedBand& b : fit->shownFit()->fit.bands)
        cutNear1k = cutNear1k || (GainTable[b.gainIndex] < -3.0f &&
                                  std::abs(std::log2(FrequencyTable[b.frequencyIndex] / 1000.0)) < 0.5);
    QVERIFY(cutNear1k);
    // The measured curve and the preview share the legend.
    QCOMPARE(w_->view()->page(w_->store.activeChannel())->graph()->measured().size(), std::size_t{1});
    QVERIFY(!w_->view()->page(w_->store.activeChannel())->graph()->overlay().empty());
    fit->reject();
}

void TestMeasure::badDaysAreSaidInTheDialog_data() {
    QTest::addColumn<double>("gainDb");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("says");
    QTest::newRow("silent input") << -80.0 << QString() << QString::fromUtf8(measure::kNoSignalText);
    QTest::newRow("clipping input") << 20.0 << QString()
                                    << QString::fromStdString(measure::ClippedText(1000));
    QTest::newRow("no device") << 0.0 << QStringLiteral("no audio device \"Stand-in card\"")
                               << QStringLiteral("no audio device \"Stand-in card\"");
}

void TestMeasure::badDaysAreSaidInTheDialog() {
    QFETCH(double, gainDb);
    QFETCH(QString, error);
    QFETCH(QString, says);
    audio_->gainDb = gainDb;
    audio_->error = error.toStdString();
    const CellValues before = w_->store.working.values();
    MeasureDialog* dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(measureOnce(dialog));
    QCOMPARE(dialog->statusLabel()->text(), says);
    QCOMPARE(audio_->takes, 1);  // the level check stopped it before the sweep
    QVERIFY(!dialog->lastMeasurement());
    QVERIFY(!dialog->saveButton()->isEnabled());
    QVERIFY(dialog->measureButton()->isEnabled());
    QCOMPARE(dialog->progressBar()->value(), 0);
    QVERIFY(w_->view()->measurements().empty());
    QVERIFY(w_->view()->page(ChannelId::Input)->graph()->measured().empty());
    QVERIFY(w_->store.working.values() == before);
}

void TestMeasure::cancelStopsAStalledTake() {
    audio_->stall = true;
    MeasureDialog* dialog = openDialog();
    QVERIFY(dialog);
    QSignalSpy ended(dialog, &MeasureDialog::takeEnded);
    dialog->measureButton()->click();
    QVERIFY(dialog->running());
    QVERIFY(dialog->cancelButton()->isEnabled());
    QVERIFY(!dialog->measureButton()->isEnabled());
    // The window goes on answering while the take hangs.
    QTest::qWait(200);
    QVERIFY(dialog->running());
    dialog->cancelButton()->click();
    QVERIFY(ended.wait(2000) || ended.count() > 0);
    QCOMPARE(dialog->statusLabel()->text(), QStringLiteral("Cancelled: nothing was measured."));
    QVERIFY(!dialog->running());
    QVERIFY(w_->view()->measurements().empty());
    // Closing while a take runs cancels it too.
    dialog->measureButton()->click();
    QVERIFY(dialog->running());
    dialog->reject();
    QTRY_VERIFY(w_->view()->measureDialog() == nullptr);
}

QTEST_MAIN(TestMeasure)
#include "tst_measure.moc"
