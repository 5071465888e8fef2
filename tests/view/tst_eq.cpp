// Control > Import EQ..., Export EQ... and Save Response... in the real
// window (offscreen): the cells, the page's controls and the report after an
// import; the files written; the command-line tool's picture against the
// page's own.

#include <QComboBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>

#include "eq/EqExport.h"
#include "graph/view/ResponseGraph.h"
#include "model/ChannelLayout.h"
#include "model/PresetFile.h"
#include "model/ValueTables.h"
#include "pages/ChannelPage.h"
#include "support/PageInput.h"
#include "support/WindowFixture.h"
#include "view/Command.h"
#include "widgets/EditHistory.h"
#include "widgets/ReportBox.h"

using namespace velotune;
using namespace velotune::test;

namespace {

// The std::ofstream is a temporary, so it is flushed and closed at the end of this statement,
// before any import reads the file. A failed open is not reported; the test would then fail later
// on the import's result.
void WriteText(const QString& path, const char* text) { std::ofstream(path.toStdString()) << text; }

// Returns an empty string when the file cannot be opened, so a file that was never written
// compares unequal to any expected non-empty content.
QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

// QtTest calls init before each private slot and cleanup after it, so every test runs against a
// freshly shown window. The one QTemporaryDir lives as long as the object, so each test writes
// files under its own names.
class TestEq : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void importOntoThePageOnShow();
    void importFitsAShelfFileAsOneStep();
    void importWithoutUsableFilterChangesNothing();
    void importAsksWhichSection();
    void reportBoxWrapsLongLines();
    void exportWritesTheChannel();
    void saveResponsePictureAndTable();

private:
    // Shows the page through the fixture and returns it, so tests can read the page's controls and
    // reload count.
    ChannelPage* show(ChannelId channel) { return w_->showChannel(channel); }
    // Reads cell n from the working store, not from the page, so checks on cells are independent
    // of what the page displays.
    float cell(int n) const { return w_->store.working.cell(n); }
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // Held by pointer so cleanup can destroy the window before the next init builds a new one.
    std::unique_ptr<WindowFixture> w_;
    QTemporaryDir dir_;
};

void TestEq::init() {
    w_ = std::make_unique<WindowFixture>();
    QVERIFY(w_->showAndWait());
}

// Destroying the fixture here keeps one test's window, history and prompt records out of the next
// test.
void TestEq::cleanup() { w_.reset(); }

void TestEq::importOntoThePageOnShow() {
    ChannelPage* p = show(ChannelId::TrebleOutput);
    // Snapshot taken before the import, so the later check proves exactly one reload happened.
    const int reloads = p->reloadCount();
    WriteText(path("eq.txt"),
              "Preamp: -6,1 dB\n"
              "Filter 1: ON PK Fc 3000 Hz Gain -4.0 dB Q 2.2\n"
              "Filter 2: ON PK Fc 105 Hz Gain 6.4 dB Q 0.70\n"
              "Filter 3: ON AP Fc 105 Hz Q 0.70\n"
              "Filter 4: ON HP Fc 80 Hz\n"
              "Channel: L\n");
    // The fixture answers the next file dialog with the queued path. When the queue is empty, the
    // dialog counts as cancelled.
    w_->prompts.paths << path("eq.txt");
    w_->trigger(Command::ImportEq);
    // Delivers events the import posted, so the page and level edit are up to date before they are
    // read.
    QCoreApplication::sendPostedEvents();

    // The fixture records each file dialog as caption and filter joined by '|'.
    QCOMPARE(w_->prompts.dialogs.last(), QStringLiteral("Import EQ|EQ text(*.txt);;All files(*)"));
    // Cells: bands by frequency, the rest reset, the high-pass, the level.
    QCOMPARE(cell(BandFrequencyCell(1, 1)), 105.0f);
    // Filter 2 (105 Hz) lands in band 1 and Filter 1 (3000 Hz) in band 2: bands follow ascending
    // frequency, not the file's order.
    QCOMPARE(cell(BandGainCell(1, 1)), 6.4f);
    QCOMPARE(cell(BandFrequencyCell(1, 2)), 3000.0f);
    QCOMPARE(cell(BandQCell(1, 2)), 2.2f);
    QCOMPARE(cell(BandFrequencyCell(1, 3)), 4000.0f);
    // The cell holds 80.3, while the page's edit shows "80" below, so the edit displays a rounded
    // value.
    QCOMPARE(cell(cell::kTrebleHighPassFrequency), 80.3f);
    QCOMPARE(cell(cell::kTrebleHighPassType), 3.0f);
    QCOMPARE(cell(cell::kTrebleLevel), -6.0f);
    // The page reloaded and shows them; the level slider followed.
    QCOMPARE(p->reloadCount(), reloads + 1);
    QCOMPARE(Text(p, "band1GainEdit"), QStringLiteral("6.4"));
    QCOMPARE(Text(p, "band1FrequencyEdit"), QStringLiteral("105"));
    QCOMPARE(Text(p, "band2FrequencyEdit"), QStringLiteral("3000"));
    QCOMPARE(Text(p, "band2QEdit"), QStringLiteral("2.20"));
    QCOMPARE(qobject_cast<QSlider*>(p->control("band1GainSlider"))->value(), 56);
    QCOMPARE(Text(p, "highPassEdit"), QStringLiteral("80"));
    QCOMPARE(qobject_cast<QComboBox*>(p->control("highPassTypeList"))->currentText(), QStringLiteral("12dB Butterworth"));
    QCOMPARE(w_->view()->levelEdit(ChannelId::TrebleOutput)->text(), QStringLiteral("-6"));
    // The page's gain index for band 1 must agree with the cell and slider already checked.
    QCOMPARE(p->values().gainIndex[0], 304);
    // The other channels are untouched.
    QCOMPARE(cell(BandGainCell(0, 1)), 3.0f);
    QCOMPARE(cell(cell::kInputLevel), -10.0f);

    // One import yields exactly one report.
    QCOMPARE(w_->prompts.reports.size(), std::size_t{1});
    const auto& report = w_->prompts.reports.front();
    QCOMPARE(report.caption, QStringLiteral("Import EQ"));
    QCOMPARE(report.icon, PromptIcon::Information);
    // Filters 1, 2 and 4 are set and the all-pass Filter 3 is skipped, giving 3 of 4. The Preamp
    // and Channel lines are not counted as filters.
    QVERIFY2(report.text.contains(QStringLiteral("3 of 4 filters set")), qPrintable(report.text));
    QVERIFY(report.text.contains(QStringLiteral("skipped: all-pass filters cannot be represented")));
    QVERIFY(report.text.contains(QStringLiteral("line 6: Channel: L -> section imported")));
    // With only one section in the file, no choice is asked.
    QVERIFY(w_->prompts.choiceQuestions.isEmpty());
}

// A file with shelves on the Bass Output: the bands are fitted to its
// response and shown, the locked band 2 keeps its values, the crossover and
// level are set, all as one undo step; the report ends with the error.
void TestEq::importFitsAShelfFileAsOneStep() {
    ChannelPage* p = show(ChannelId::BassOutput);
    // Full snapshot so Undo can be checked to restore every cell exactly.
    const CellValues before = w_->store.working.values();
    const int steps = w_->view()->history().stack().count();
    WriteText(path("shelves.txt"),
              "Preamp: -4 dB\n"
              "Filter 1: ON LSC Fc 60 Hz Gain 4 dB Q 0.7\n"
              "Filter 2: ON HS 6dB Fc 2000 Hz Gain -3 dB\n"
              "Filter 3: ON LP Fc 3000 Hz\n");
    w_->prompts.paths << path("shelves.txt");
    w_->trigger(Command::ImportEq);
    QCoreApplication::sendPostedEvents();

    const ChannelLayout& bass = ChannelLayoutOf(ChannelId::BassOutput);
    // Layout indices are zero-based, so index 1 is band 2, the locked band.
    QCOMPARE(cell(bass.gainCell(1)), before[static_cast<std::size_t>(bass.gainCell(1))]);
    QCOMPARE(cell(bass.frequencyCell(1)), before[static_cast<std::size_t>(bass.frequencyCell(1))]);
    // The fitted band-1 gain must be the GainTable entry at the page's index, so cell and page
    // agree.
    QCOMPARE(cell(bass.gainCell(0)), GainTable[static_cast<std::size_t>(p->values().gainIndex[0])]);
    QVERIFY(cell(bass.gainCell(0)) > 0.0f);
    QCOMPARE(p->values().bandFrequency[0], cell(bass.frequencyCell(0)));
    // The LP filter sets the crossover cell rather than a band.
    QCOMPARE(cell(cell::kBassLowPassFrequency), 3000.0f);
    QCOMPARE(cell(cell::kBassLevel), -4.0f);

    const auto& report = w_->prompts.reports.front();
    QCOMPARE(report.icon, PromptIcon::Information);
    // All three count as set: both shelves are fitted and the LP goes to the crossover.
    QVERIFY2(report.text.contains(QStringLiteral("3 of 3 filters set")), qPrintable(report.text));
    QVERIFY(report.text.contains(QStringLiteral("Filter 1: LSC Fc 60 Hz Gain 4 dB Q 0.7 -> fitted")));
    // The trailing "\n$" requires the error line to end the report. "0\.\d\d" requires an RMS
    // below 1 dB.
    QVERIFY(QRegularExpression(QStringLiteral("\nfile response vs set: RMS 0\\.\\d\\d dB, max \\d+\\.\\d\\d dB at "
                                              "[0-9.]+ Hz \\(20 Hz–20 kHz\\)\n$"))
                .match(report.text)
                .hasMatch());

    // The fitted bands, crossover and level together form a single undo step.
    QCOMPARE(w_->view()->history().stack().count(), steps + 1);
    w_->trigger(Command::Undo);
    QCOMPARE(w_->store.working.values(), before);
}

void TestEq::importWithoutUsableFilterChangesNothing() {
    show(ChannelId::BassOutput);
    const CellValues before = w_->store.working.values();
    WriteText(path("allpass.txt"), "Preamp: -3 dB\nFilter 1: ON AP Fc 100 Hz Q 0.7\n");
    // Two paths are queued: the first import reads the all-pass file, the second a file that does
    // not exist. The third trigger finds the queue empty.
    w_->prompts.paths << path("allpass.txt") << path("missing.txt");
    w_->trigger(Command::ImportEq);
    QCOMPARE(w_->prompts.reports.size(), std::size_t{1});
    // The only filter is skipped, so the report is a warning saying nothing changed.
    QCOMPARE(w_->prompts.reports.front().icon, PromptIcon::Warning);
    QVERIFY(w_->prompts.reports.front().text.contains(QStringLiteral("nothing changed")));
    w_->trigger(Command::ImportEq);
    // An unreadable file gives a plain message, not a report.
    QCOMPARE(w_->prompts.messages.size(), std::size_t{1});
    QVERIFY(w_->prompts.messages.front().text.startsWith(QStringLiteral("cannot read")));
    // Cancelling the dialog does nothing at all.
    w_->trigger(Command::ImportEq);
    QCOMPARE(w_->prompts.messages.size(), std::size_t{1});
    // Neither the warning case, the unreadable file nor the cancel touched any cell.
    QCOMPARE(w_->store.working.values(), before);
}

void TestEq::importAsksWhichSection() {
    show(ChannelId::Input);
    const CellValues before = w_->store.working.values();
    WriteText(path("apo.txt"),
              "Preamp: -2 dB\n"
              "Channel: L\n"
              "Filter: ON PK Fc 1k Hz Gain -2 dB Q 1\n"
              "Channel: R\n"
              "Preamp: -1 dB\n"
              "Filter: ON PK Fc 2.5 kHz Gain 4 dB Q 1.4\n");
    // Cancelling the choice imports nothing and reports nothing.
    w_->prompts.paths << path("apo.txt") << path("apo.txt");
    // The choices queue is empty here, so the section question is cancelled.
    w_->trigger(Command::ImportEq);
    // Choice questions are recorded as caption, question and the comma-joined options, joined by
    // '|'.
    QCOMPARE(w_->prompts.choiceQuestions,
             QStringList{QStringLiteral("Import EQ|The file has sections for several channels. Import which one?|L,R")});
    QVERIFY(w_->prompts.reports.empty());
    QCOMPARE(w_->store.working.values(), before);

    // The second trigger consumes the second queued path and picks section R.
    w_->prompts.choices << QStringLiteral("R");
    w_->trigger(Command::ImportEq);
    QCOMPARE(cell(BandFrequencyCell(0, 1)), 2520.0f);
    QCOMPARE(cell(BandGainCell(0, 1)), 4.0f);
    QCOMPARE(cell(BandQCell(0, 1)), 1.4f);
    // The expected -3 equals the file-wide Preamp -2 plus section R's Preamp -1.
    QCOMPARE(cell(cell::kInputLevel), -3.0f);
    QCOMPARE(w_->prompts.reports.size(), std::size_t{1});
    const QString report = w_->prompts.reports.front().text;
    QVERIFY2(report.contains(QStringLiteral("(Channel: R): 1 of 1 filters set")), qPrintable(report));
    // The L filter is listed with its line number. Its "1k" is reported as 1000.
    QVERIFY(report.contains(QStringLiteral("line 3: Filter: PK Fc 1000 Hz Gain -2 dB Q 1 -> not imported: in section L")));
}

void TestEq::reportBoxWrapsLongLines() {
    const QString usual = QStringLiteral(
        "line 13: Filter 13: LSC Fc 105 Hz Gain 6.4 dB Q 0.7 -> skipped: shelving filters cannot be represented");
    // The 300 x's contain no space, so wrapping has to break inside a word.
    const QString noise = QStringLiteral("line 13: ") + QString(300, QLatin1Char('x')) + QStringLiteral(" -> not understood");
    ReportBox box(nullptr, QStringLiteral("Import EQ"), usual + QLatin1Char('\n') + noise, PromptIcon::Information);
    box.show();
    // Waiting for exposure ensures the text is laid out before line counts are read.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QPlainTextEdit* view = box.textView();
    // Nothing lies beyond the right edge: a usual line fits as it is, a
    // longer one wraps.
    QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
    // Block 0 is the usual line and block 1 the noise line.
    QCOMPARE(view->document()->findBlockByNumber(0).layout()->lineCount(), 1);
    QVERIFY(view->document()->findBlockByNumber(1).layout()->lineCount() > 1);
}

void TestEq::exportWritesTheChannel() {
    show(ChannelId::BassOutput);
    w_->prompts.paths << path("bass.txt");
    w_->trigger(Command::ExportEq);
    // The third field is the suggested file name, built from the channel's name.
    QCOMPARE(w_->prompts.dialogs.last(), QStringLiteral("Export EQ|EQ text(*.txt);;All files(*)|Bass Output EQ.txt"));
    // The file must equal, character for character, what ExportEqText produces from the same
    // cells.
    QCOMPARE(ReadAll(path("bass.txt")),
             QString::fromStdString(eq::ExportEqText(w_->store.working.values(), ChannelId::BassOutput)));
    QVERIFY(w_->prompts.texts().last().startsWith(QStringLiteral("EQ exported to")));
}

void TestEq::saveResponsePictureAndTable() {
    ChannelPage* p = show(ChannelId::BassOutput);
    // Three paths for three saves: .png and .csv are written, while .bmp is refused with a
    // message.
    w_->prompts.paths << path("bass.png") << path("bass.csv") << path("bass.bmp");
    w_->trigger(Command::SaveResponse);
    w_->trigger(Command::SaveResponse);
    w_->trigger(Command::SaveResponse);
    const QImage saved(path("bass.png"));
    // Both images are compared in RGB32, so a difference in stored pixel format does not count.
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), p->graph()->renderPicture());
    QVERIFY(ReadAll(path("bass.csv")).startsWith(QStringLiteral("index,frequency,band1,")));
    // The .bmp refusal is the only text shown; the two successful saves add none.
    QCOMPARE(w_->prompts.texts(), QStringList{QStringLiteral("Choose a file name ending in .png or .csv")});

    // The command-line tool draws the same pixels from the same cells.
    ModeBankValues bank = FactoryModeBank();
    // Slot 2 of the bank is passed as "--mode 3", so the tool numbers modes from 1.
    bank[2] = w_->store.working.values();
    QVERIFY(WritePresetFile(path("now.vtp").toStdString(), bank));
    QProcess cli;
    // VELOTUNE_CLI_PATH is a macro that must be defined when this test is built.
    cli.start(QStringLiteral(VELOTUNE_CLI_PATH),
              {QStringLiteral("response"), path("now.vtp"), QStringLiteral("--mode"), QStringLiteral("3"),
               QStringLiteral("--channel"), QStringLiteral("bass"), QStringLiteral("--png"), path("cli.png")});
    // Fails if the tool has not finished within 30 seconds.
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);
    // Same cells, same channel: the tool's PNG must match the page's render pixel for pixel.
    QCOMPARE(QImage(path("cli.png")).convertToFormat(QImage::Format_RGB32), p->graph()->renderPicture());
}

// QTEST_MAIN supplies main(). The .moc include is needed because Q_OBJECT is declared in this
// .cpp.
QTEST_MAIN(TestEq)
#include "tst_eq.moc"
