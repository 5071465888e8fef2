// Control > Fit EQ to Measurement... in the real window (offscreen): the
// preview drawn over the page's graph before anything changes, the preview
// following the dialog's controls, Apply as one undo step, and the fitted
// bands reaching a simulated processor. And Save Response's chart to share.

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <memory>

#include "eq/EqImport.h"
#include "fit/MeasurementFit.h"
#include "graph/view/ChannelPlot.h"
#include "graph/view/ResponseGraph.h"
#include "protocol/Frames.h"
#include "pages/ChannelPage.h"
#include "support/WindowFixture.h"
#include "sim/ProcessorHost.h"
#include "view/Command.h"
#include "view/FitEqDialog.h"
#include "widgets/EditHistory.h"

using namespace velotune;
using namespace velotune::test;

namespace {

// A speaker 6 dB up about 150 Hz and 4 dB down about 3 kHz, measured every
// 1/24 octave, as a measurement program exports it.
void WriteMeasurement(const QString& path) {
    std::ofstream out(path.toStdString());
    out << "* Freq(Hz) SPL(dB) Phase(degrees)\n";
    for (double hz = 15.0; hz < 24000.0; hz *= std::exp2(1.0 / 24)) {
        const auto bump = [hz](double at, double db) {
            const double u = std::log2(hz / at) / 0.4;
            return db * std::exp(-u * u);
        };
        out << hz << ' ' << 82.0 + bump(150, 6) + bump(3000, -4) << " 0\n";
    }
}

}  // namespace

class TestFitEq : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void previewBeforeAnythingChanges();
    void applyIsOneUndoStep();
    void fittedBandsReachTheProcessor();
    void saveResponseDrawsTheChartWhenPlotIsChosen();
    void chartScaleFitsTheCurves();

private:
    // Opens the dialog on the page on show, with its first fit arrived.
    FitEqDialog* openDialog();

    QTemporaryDir dir_;
    std::unique_ptr<WindowFixture> w_;
};

void TestFitEq::init() {
    QVERIFY(dir_.isValid());
    WriteMeasurement(dir_.filePath(QStringLiteral("speaker.txt")));
}

void TestFitEq::cleanup() { w_.reset(); }

FitEqDialog* TestFitEq::openDialog() {
    w_->prompts.paths << dir_.filePath(QStringLiteral("speaker.txt"));
    w_->trigger(Command::FitEq);
    FitEqDialog* dialog = w_->view()->fitDialog();
    if (dialog == nullptr) return nullptr;
    if (!QTest::qWaitFor([dialog] { return dialog->shownFit() && !dialog->fitPending(); }, 20000)) return nullptr;
    return dialog;
}

void TestFitEq::previewBeforeAnythingChanges() {
    w_ = std::make_unique<WindowFixture>();
    QVERIFY(w_->showAndWait());
    ChannelPage* page = w_->showChannel(ChannelId::TrebleOutput);
    const CellValues before = w_->store.working.values();

    FitEqDialog* dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(w_->prompts.dialogs.last(), QStringLiteral("Fit EQ to Measurement|Measurement text(*.txt *.csv *.frd *.dat);;All files(*)"));
    const fit::MeasurementFit shown = *dialog->shownFit();
    QVERIFY(shown.error.rmsDb < 0.5);
    QCOMPARE(dialog->errorLabel()->text(), QString::fromStdString(fit::ErrorLine(shown.error, {40, 16000})));
    QVERIFY(dialog->errorLabel()->text().startsWith(QStringLiteral("measurement + EQ vs target: RMS ")));
    QVERIFY(dialog->applyButton()->isEnabled());
    QVERIFY(w_->store.working.values() == before);

    // Measured, target, predicted and the EQ over the page's graph.
    const auto& overlay = page->graph()->overlay();
    QCOMPARE(overlay.size(), std::size_t{4});
    QVERIFY(overlay[0].levelDb == shown.curves.measuredDb);
    QVERIFY(overlay[1].levelDb == shown.curves.targetDb);
    QVERIFY(overlay[2].levelDb == shown.predictedDb);
    // What the preview promises is what the graph will draw from the cells.
    CellValues after = before;
    eq::ApplyWrites(fit::BandWrites(shown.fit, ChannelId::TrebleOutput), after);
    const ResponseRow bands = fit::FreeBandResponse(after, ChannelId::TrebleOutput);
    for (std::size_t i = 0; i < kGridSize; ++i) {
        QVERIFY(std::abs(shown.predictedDb[i] - (shown.curves.measuredDb[i] + bands[i])) < 1e-9);
    }
    // The picture changes where the curves are drawn.
    const QImage withPreview = page->graph()->renderPicture();

    // No boost: the preview follows with cuts only.
    dialog->boostEdit()->setValue(0.0);
    QVERIFY(dialog->fitPending());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->fitPending(), 20000);
    for (const fit::FittedBand& band : dialog->shownFit()->fit.bands) QVERIFY(GainTable[band.gainIndex] <= 0.0f);
    QVERIFY(dialog->shownFit()->error.rmsDb > shown.error.rmsDb);

    // A range that does not rise: said so, nothing to apply, nothing drawn.
    dialog->lowEdit()->setValue(20000);
    QVERIFY(!dialog->fitPending());
    QCOMPARE(dialog->errorLabel()->text(), QStringLiteral("the range must rise and lie within 10 Hz–32 kHz"));
    QVERIFY(!dialog->applyButton()->isEnabled());
    QVERIFY(page->graph()->overlay().empty());
    dialog->lowEdit()->setValue(40);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->fitPending() && dialog->applyButton()->isEnabled(), 20000);

    // Cancel leaves the cells and the page's picture as they were.
    dialog->reject();
    QTRY_VERIFY(w_->view()->fitDialog() == nullptr);
    QVERIFY(page->graph()->overlay().empty());
    QVERIFY(page->graph()->renderPicture() != withPreview);
    QVERIFY(w_->store.working.values() == before);
    QVERIFY(!w_->view()->history().canUndo());
}

void TestFitEq::applyIsOneUndoStep() {
    w_ = std::make_unique<WindowFixture>();
    QVERIFY(w_->showAndWait());
    ChannelPage* page = w_->showChannel(ChannelId::BassOutput);
    const CellValues before = w_->store.working.values();
    FitEqDialog* dialog = openDialog();
    QVERIFY(dialog);
    const std::vector<eq::CellWrite> writes = fit::BandWrites(dialog->shownFit()->fit, ChannelId::BassOutput);
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    QTRY_VERIFY(w_->view()->fitDialog() == nullptr);

    for (const eq::CellWrite& write : writes) QCOMPARE(w_->store.working.cell(write.cell), write.value);
    QVERIFY(w_->store.working.values() != before);
    QVERIFY(page->graph()->overlay().empty());
    QCOMPARE(w_->window->commandAction(Command::Undo)->text(), QStringLiteral("Undo Fit EQ"));
    QCOMPARE(w_->view()->history().stack().count(), 1);
    w_->trigger(Command::Undo);
    QVERIFY(w_->store.working.values() == before);
    w_->trigger(Command::Redo);
    for (const eq::CellWrite& write : writes) QCOMPARE(w_->store.working.cell(write.cell), write.value);
}

void TestFitEq::fittedBandsReachTheProcessor() {
    sim::HostOptions options;
    options.linkPath = dir_.filePath(QStringLiteral("processor")).toStdString();
    sim::ProcessorHost processor(options);
    std::string error;
    QVERIFY2(processor.start(&error), error.c_str());
    ports::PortMap map;
    map.add(5, processor.linkPath());
    w_ = std::make_unique<WindowFixture>(std::move(map));
    QVERIFY(w_->showAndWait());
    w_->trigger(Command::Connect);
    QVERIFY(w_->settle() && w_->view()->connectionIndicator()->isChecked());
    w_->showChannel(ChannelId::Input);
    const CellValues before = w_->store.working.values();
    const std::size_t framesBefore = processor.receivedFrames().size();

    FitEqDialog* dialog = openDialog();
    QVERIFY(dialog);
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    QTRY_VERIFY(w_->view()->fitDialog() == nullptr);

    // Every band the fit changed goes out as its EqBand frame.
    std::vector<std::vector<std::uint8_t>> expected;
    for (int b = 0; b < kBandCount; ++b) {
        const int gain = BandGainCell(0, b + 1);
        bool changed = false;
        for (int n = gain; n < gain + 3; ++n) changed = changed || w_->store.working.cell(n) != before[n];
        if (!changed) continue;
        const protocol::CommandFrame frame = protocol::EqBandFrame(w_->store.working, w_->store.modeIndex(), ChannelId::Input, b);
        expected.emplace_back(frame.bytes().begin(), frame.bytes().end());
    }
    QVERIFY(!expected.empty());
    const auto allArrived = [&] {
        const auto frames = processor.receivedFrames();
        for (const auto& want : expected) {
            bool found = false;
            for (std::size_t i = framesBefore; i < frames.size() && !found; ++i) found = frames[i].bytes == want;
            if (!found) return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allArrived(), 15000);
}

void TestFitEq::saveResponseDrawsTheChartWhenPlotIsChosen() {
    w_ = std::make_unique<WindowFixture>();
    QVERIFY(w_->showAndWait());
    w_->showChannel(ChannelId::BassOutput);
    w_->trigger(command::Recall(1));
    const QString chart = dir_.filePath(QStringLiteral("chart.png"));
    w_->prompts.paths << chart << dir_.filePath(QStringLiteral("page.png"));
    w_->prompts.types << QStringLiteral("PNG plot(*.png)");
    w_->trigger(Command::SaveResponse);
    QVERIFY(w_->prompts.dialogs.last().contains(QStringLiteral("PNG picture(*.png);;PNG plot(*.png);;CSV table(*.csv)")));
    const graph::PlotContent content = graph::ChannelPlotContent(
        w_->store.working.values(), ChannelId::BassOutput, QStringLiteral("Velotune, Mode2(Club)"), nullptr);
    QCOMPARE(content.title, QStringLiteral("Velotune, Mode2(Club) — Bass Output"));
    QCOMPARE(QImage(chart).convertToFormat(QImage::Format_RGB32), graph::DrawResponsePlot(content));
    // The page's picture when the other PNG is chosen.
    w_->trigger(Command::SaveResponse);
    QCOMPARE(QImage(dir_.filePath(QStringLiteral("page.png"))).size(), QSize(1234, 546));
    QVERIFY(w_->prompts.messages.empty());
}

void TestFitEq::chartScaleFitsTheCurves() {
    struct Case {
        double peak, dip;  // of a curve, between 20 Hz and 20 kHz
        double low, high, step;
    };
    const Case cases[] = {
        {0.0, 0.0, -12, 12, 3},      // flat: 24 dB around 0
        {11.5, -3.0, -6, 18, 3},     // a peak near +12 dB gets room above it
        {15.2, -4.0, -6, 18, 3},
        {3.0, -80.0, -54, 6, 6},     // a crossover's far slope runs off the bottom
        {-2.0, -20.0, -24, 6, 3},
    };
    for (const Case& c : cases) {
        graph::PlotCurve curve;
        for (std::size_t i = 0; i < kGridSize; ++i) {
            const double hz = FrequencyTable[i];
            // The extremes sit inside 20 Hz..20 kHz; beyond it nothing counts.
            curve.levelDb[i] = hz < 20 || hz > 20000 ? 100.0 : hz == 1000 ? c.peak : hz == 2000 ? c.dip : 0.0;
        }
        const graph::PlotScale scale = graph::ScaleFor({curve});
        QCOMPARE(scale.low, c.low);
        QCOMPARE(scale.high, c.high);
        QCOMPARE(scale.step, c.step);
    }
}

QTEST_MAIN(TestFitEq)
#include "tst_fiteq.moc"
