// The main window without a processor: shell, view, menu commands that work
// offline, and the preset file dialogs.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <clocale>
#include <cmath>
#include <limits>

#include "model/PresetFile.h"
#include "pages/ChannelPage.h"
#include "qt/WindowFixture.h"
#include "view/CommandIds.h"
#include "view/ConnectReport.h"
#include "view/LevelFormat.h"

using namespace velotune;
using velotune::test::WindowFixture;

namespace {

// Wraps the fixed-size encoded preset array in a QByteArray so it can be written to a file or
// compared with what was read back; the size is cast because this QByteArray constructor takes an
// int.
QByteArray ToBytes(const std::array<std::uint8_t, kPresetFileSize>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// Creates or truncates the file at path; a failed open makes QVERIFY record the failure and return
// from this helper only, so the calling test runs on and fails at its own checks.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A bank that differs from the factory one in every mode, levels included.
ModeBankValues EditedBank() {
    // Starting from the factory bank keeps every cell not set below equal to its factory value.
    ModeBankValues bank = FactoryModeBank();
    for (int k = 0; k < kModeCount; ++k) {
        // Each mode gets its own Input level (-20, -21, -22, -23), so an import can show which
        // level survives.
        bank[k][cell::kInputLevel] = -20.0f - static_cast<float>(k);
        bank[k][cell::kTrebleLevel] = -3.5f;
        bank[k][cell::kBassLevel] = 2.0f;
        // Gains of 1.5, 3, 4.5 and 6 for modes 0 to 3 make every mode differ from the factory bank
        // and from each other.
        bank[k][BandGainCell(1, 4)] = 1.5f * static_cast<float>(k + 1);
    }
    return bank;
}

}  // namespace

// Each slot builds its own WindowFixture, so no window, store or queued prompt answer carries over
// from one test to the next.
class TestMainFrame : public QObject {
    Q_OBJECT

private slots:
    void titleAndMinimumSize();
    void menuTextsAndIds();
    void statusBarPanes();
    void aboutBox();
    void startupState();
    void checkMarksAtStart();
    // Each *_data slot fills the rows that QtTest feeds to the slot of the same name without the
    // suffix, one run per row.
    void sliderSteps_data();
    void sliderSteps();
    void sliderSetFromCellWritesBack_data();
    void sliderSetFromCellWritesBack();
    void tabChangePostsOneReload();
    void saveToStoresWithoutCell0();
    void recallOfflineKeepsInputLevel();
    void exportAfterStartWritesFactoryBank();
    void exportAppendsExtensionAndAsksBeforeReplacing();
    void exportCancelled();
    void importGoodFile();
    void importFailures_data();
    void importFailures();
    void downloadWhileDisconnectedDoesNothing();
    void connectionIndicatorIsADisplay();
    void connectWithNoPortsExplains();
    void connectFailureTextNamesEveryOutcome();
    void levelTextIgnoresLocale();
};

void TestMainFrame::titleAndMinimumSize() {
    WindowFixture w;
    w.frame->show();
    QCOMPARE(w.frame->windowTitle(), QStringLiteral("Velotune - V1.6"));
    QCOMPARE(w.frame->minimumSize(), QSize(1265, 740));
    // The request is below the minimum size, so the window must stay at least 1265 by 740.
    w.frame->resize(800, 600);
    QVERIFY(w.frame->width() >= 1265 && w.frame->height() >= 740);
}

void TestMainFrame::menuTextsAndIds() {
    WindowFixture w;
    QStringList seen;
    // Walks the menu bar: "path > text = id" for every command.
    std::function<void(QMenu*, QString)> walk = [&](QMenu* menu, const QString& path) {
        // Recurses into submenus and adds their titles to the path with " > "; separators are
        // skipped and never listed.
        for (QAction* a : menu->actions()) {
            if (a->menu()) {
                walk(a->menu(), path + QStringLiteral(" > ") + a->text());
            } else if (!a->isSeparator()) {
                // Reads the command id from the action's "commandId" property; an action without
                // it reads as 0 through QVariant::toInt.
                seen << QStringLiteral("%1 > %2 = %3")
                            .arg(path, a->text())
                            .arg(a->property("commandId").toInt());
            }
        }
    };
    // Every top-level entry is walked from its own text, so the mnemonic ampersand is part of each
    // path.
    for (QAction* top : w.frame->menuBar()->actions()) walk(top->menu(), top->text());

    // QStringList comparison is order-sensitive, so this list also fixes the menu order, not only
    // the texts and ids.
    const QStringList expected = {
        "&Device > Connect = 32771",
        "&Device > Disconnect = 32772",
        "&Device > Port... = 32805",
        "&Edit > Undo = 57643",
        "&Edit > Redo = 57644",
        "&Control > Save To > Mode1(Music) = 32775",
        "&Control > Save To > Mode2(Club) = 32776",
        "&Control > Save To > Mode3(Live) = 32777",
        "&Control > Save To > Mode4(Speech) = 32778",
        "&Control > Recall > Mode1(Music) = 32785",
        "&Control > Recall > Mode2(Club) = 32786",
        "&Control > Recall > Mode3(Live) = 32787",
        "&Control > Recall > Mode4(Speech) = 32788",
        "&Control > Export = 32789",
        "&Control > Import = 32790",
        "&Control > Download = 32791",
        "&Control > Upload = 32792",
        "&Control > Import EQ... = 32800",
        "&Control > Fit EQ to Measurement... = 32804",
        "&Control > Tune by Measurement... = 32806",
        "&Control > Export EQ... = 32801",
        "&Control > Save Response... = 32802",
        "&Control > Verify = 32803",
        "&Help > &About Velotune... = 57664",
    };
    QCOMPARE(seen, expected);
}

void TestMainFrame::statusBarPanes() {
    WindowFixture w;
    w.frame->show();
    QStatusBar* bar = w.frame->statusBar();
    // Looked up by object name, so renaming the label breaks this lookup even if its text is
    // right.
    auto* idle = bar->findChild<QLabel*>(QStringLiteral("statusIdle"));
    QVERIFY(idle);
    QCOMPARE(idle->text(), QStringLiteral("Ready"));
    QVERIFY(idle->isVisible());
    QStringList panes;
    for (int id : {59137, 59138, 59139})
        panes << bar->findChild<QLabel*>(QStringLiteral("indicator%1").arg(id))->text();
    // The three indicator panes must appear in this order when read by id.
    QCOMPARE(panes, (QStringList{"CAP", "NUM", "SCRL"}));
}

void TestMainFrame::aboutBox() {
    WindowFixture w;
    w.frame->show();
    QString title, version;
    bool hadIcon = false;
    // A zero-delay timer runs once an event loop spins, here the about box's modal loop inside
    // trigger; it reads the box and clicks OK so that the loop can end and trigger can return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // QVERIFY inside the lambda returns only from the lambda; the failure is still recorded.
        QVERIFY(box);
        title = box->windowTitle();
        version = box->findChild<QLabel*>(QStringLiteral("aboutVersion"))->text();
        hadIcon = !box->findChild<QLabel*>(QStringLiteral("aboutIcon"))->pixmap().isNull();
        QTest::mouseClick(box->findChild<QAbstractButton*>(QStringLiteral("aboutOk")), Qt::LeftButton);
    });
    // The snapshot shows that opening and closing the about box leaves the working values
    // unchanged.
    const CellValues before = w.store.working.values();
    w.trigger(command::kAbout);
    QCOMPARE(title, QStringLiteral("About Velotune"));
    QCOMPARE(version, QStringLiteral("Velotune, Version 1.5"));
    QVERIFY(hadIcon);
    // No modal dialog may stay open after OK.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(w.store.working.values(), before);
    QVERIFY(w.prompts.messages.empty());
}

void TestMainFrame::startupState() {
    WindowFixture w;
    w.frame->show();
    CVelotuneView* v = w.view();
    QCOMPARE(v->tabControl()->geometry(), QRect(20, 60, 1235, 567));
    QCOMPARE(v->tabControl()->property("controlId").toInt(), control::kTabControl);
    QCOMPARE(v->tabBar()->currentIndex(), 0);
    // The tab texts carry trailing spaces and are compared exactly, spaces included.
    QCOMPARE(v->tabBar()->tabText(0), QStringLiteral("Input           "));
    QCOMPARE(v->tabBar()->tabText(1), QStringLiteral("Treble Output   "));
    QCOMPARE(v->tabBar()->tabText(2), QStringLiteral("Bass Output     "));
    for (int c = 0; c < kChannelCount; ++c) {
        ChannelPage* p = v->page(static_cast<ChannelId>(c));
        QCOMPARE(p->parentWidget(), v->tabControl());
        QCOMPARE(p->size(), QSize(1235, 546));
        // Only the first page (Input) is visible at start, because tab 0 is current.
        QCOMPARE(p->isVisible(), c == 0);
        // No page has been reloaded before any tab change or recall.
        QCOMPARE(p->reloadCount(), 0);
    }
    QCOMPARE(w.store.activeChannel(), ChannelId::Input);

    // Slider positions are half-dB steps, as the rows show: -20 reads "-10" and -12 reads "-6", so
    // the range -160 to 20 spans -80 to 10 dB.
    const struct {
        ChannelId channel;
        int sliderId;
        int editId;
        int position;
        const char* text;
    } levels[] = {{ChannelId::Input, 1078, 1002, -20, "-10"},
                  {ChannelId::TrebleOutput, 1071, 1001, -12, "-6"},
                  {ChannelId::BassOutput, 1073, 1003, 0, "0"}};
    for (const auto& l : levels) {
        QSlider* slider = v->levelSlider(l.channel);
        QCOMPARE(slider->property("controlId").toInt(), l.sliderId);
        QCOMPARE(slider->minimum(), -160);
        QCOMPARE(slider->maximum(), 20);
        QCOMPARE(slider->value(), l.position);
        QCOMPARE(v->levelEdit(l.channel)->property("controlId").toInt(), l.editId);
        QCOMPARE(v->levelEdit(l.channel)->text(), QString::fromLatin1(l.text));
        // The edits only display the level; the slider is the way to change it.
        QVERIFY(v->levelEdit(l.channel)->isReadOnly());
    }
    QRadioButton* indicator = v->connectionIndicator();
    QCOMPARE(indicator->property("controlId").toInt(), 1415);
    QCOMPARE(indicator->text(), QStringLiteral("Connection"));
    QVERIFY(!indicator->isEnabled());
    QVERIFY(!indicator->isChecked());
    // Both the working and the sent values start as factory Mode1, so nothing is pending for the
    // sender.
    QCOMPARE(w.store.working.values(), FactoryMode(0));
    QCOMPARE(w.store.sent.values(), FactoryMode(0));
}

void TestMainFrame::checkMarksAtStart() {
    WindowFixture w;
    // The marks are computed when the menus open.
    for (QMenu* menu : w.frame->findChildren<QMenu*>()) emit menu->aboutToShow();
    const struct {
        int id;
        bool checked;
    } marks[] = {{command::kConnect, false},     {command::kDisconnect, true},
                 {command::Recall(0), true},     {command::Recall(1), false},
                 {command::Recall(3), false},    {command::SaveTo(0), true},
                 {command::SaveTo(2), false},    {command::kDownload, false}};
    for (const auto& m : marks) {
        QAction* a = w.frame->commandAction(m.id);
        // QVERIFY2 puts the action's text into the failure message, so a wrong mark names its
        // command.
        QVERIFY2(a->isChecked() == m.checked, qPrintable(a->text()));
        // Every listed command stays enabled even without a processor.
        QVERIFY(a->isEnabled());
    }
}

void TestMainFrame::sliderSteps_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("level");
    // The channel column follows the ChannelId order used in sliderSteps: 0 Input, 1 Treble
    // Output, 2 Bass Output. Input starts at position -20 (-10 dB), so Right moves it to -19,
    // which reads -9.5.
    QTest::newRow("input one step right") << 0 << int(Qt::Key_Right) << "-9.5" << -9.5f;
    QTest::newRow("input one step left") << 0 << int(Qt::Key_Left) << "-10.5" << -10.5f;
    // End and Home jump to the slider limits: 20 reads 10 dB and -160 reads -80 dB.
    QTest::newRow("treble to the top end") << 1 << int(Qt::Key_End) << "10" << 10.0f;
    QTest::newRow("bass to the bottom end") << 2 << int(Qt::Key_Home) << "-80" << -80.0f;
}

void TestMainFrame::sliderSteps() {
    QFETCH(int, channel);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(float, level);
    WindowFixture w;
    w.frame->show();
    const auto id = static_cast<ChannelId>(channel);
    QSlider* slider = w.view()->levelSlider(id);
    // The slider needs focus for the key click to act on it.
    slider->setFocus();
    QTest::keyClick(slider, static_cast<Qt::Key>(key));
    QCOMPARE(w.view()->levelEdit(id)->text(), text);
    // The channel number doubles as the index of that channel's level cell here.
    QCOMPARE(w.store.working.cell(channel), level);
    QCOMPARE(w.store.sent.cell(channel), FactoryMode(0)[channel]);  // left for the sender
}

void TestMainFrame::sliderSetFromCellWritesBack_data() {
    QTest::addColumn<float>("stored");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    // Worked rows: -9.7 is truncated toward zero to -9.5 (position -19), -6.3 to -6 (-12), and
    // -0.2 to 0; 30 is clamped to position 20 (10 dB) and -1000 to -160 (-80 dB).
    QTest::newRow("truncated toward zero") << -9.7f << -19 << "-9.5";
    QTest::newRow("same position as before") << -6.3f << -12 << "-6";
    QTest::newRow("small negative") << -0.2f << 0 << "0";
    QTest::newRow("above the range") << 30.0f << 20 << "10";
    QTest::newRow("below the range") << -1000.0f << -160 << "-80";
    QTest::newRow("NaN takes the quietest position")
        << std::numeric_limits<float>::quiet_NaN() << -160 << "-80";
}

void TestMainFrame::sliderSetFromCellWritesBack() {
    QFETCH(float, stored);
    QFETCH(int, position);
    QFETCH(QString, text);
    WindowFixture w;
    // The treble level of Mode2 is recalled; -6 dB stands on position -12.
    w.store.bank[1].setCell(cell::kTrebleLevel, stored);
    w.trigger(command::Recall(1));
    QCOMPARE(w.view()->levelSlider(ChannelId::TrebleOutput)->value(), position);
    QCOMPARE(w.view()->levelEdit(ChannelId::TrebleOutput)->text(), text);
    // The working cell is rewritten with the slider's level, so a stored -9.7 reads back as -9.5,
    // not as the value that was stored.
    QCOMPARE(w.store.working.cell(cell::kTrebleLevel), LevelOfPosition(position));
}

void TestMainFrame::tabChangePostsOneReload() {
    WindowFixture w;
    // showAndWait must succeed before mouse clicks can reach the tab bar.
    QVERIFY(w.showAndWait());
    CVelotuneView* v = w.view();
    QTabBar* tabs = v->tabBar();
    // The click lands in the centre of the third tab, which is Bass Output.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    QCOMPARE(tabs->currentIndex(), 2);
    QCOMPARE(w.store.activeChannel(), ChannelId::BassOutput);
    // Posted: the reload runs after the click's handler.
    QCOMPARE(v->page(ChannelId::BassOutput)->reloadCount(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(v->page(ChannelId::BassOutput)->reloadCount(), 1);
    QVERIFY(v->page(ChannelId::BassOutput)->isVisible());
    QVERIFY(!v->page(ChannelId::Input)->isVisible());
    QVERIFY(!v->page(ChannelId::TrebleOutput)->isVisible());

    // Clicking the tab that is already current posts no further reload, and the pages that were
    // never shown are never reloaded.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    QCoreApplication::processEvents();
    QCOMPARE(v->page(ChannelId::BassOutput)->reloadCount(), 1);
    QCOMPARE(v->page(ChannelId::Input)->reloadCount(), 0);
    QCOMPARE(v->page(ChannelId::TrebleOutput)->reloadCount(), 0);
}

void TestMainFrame::saveToStoresWithoutCell0() {
    WindowFixture w;
    // The Input level is edited as well as a band gain, to show that a save copies one and not the
    // other.
    w.store.editCell(cell::kInputLevel, -30.0f);
    w.store.editCell(BandGainCell(0, 3), 5.0f);
    w.trigger(command::SaveTo(2));
    QCOMPARE(w.store.bank[2].cell(BandGainCell(0, 3)), 5.0f);
    // The saved mode keeps its Input level of -10 dB, not the -30 set in the working values.
    QCOMPARE(w.store.bank[2].cell(cell::kInputLevel), -10.0f);
    // Only the mode just saved to is marked.
    QCOMPARE(w.view()->savedModeMarks(), (std::array<bool, 4>{false, false, true, false}));
    // Saving leaves the mode index at its startup value of 1.
    QCOMPARE(w.store.modeIndex(), std::uint8_t{1});
}

void TestMainFrame::recallOfflineKeepsInputLevel() {
    WindowFixture w;
    w.frame->show();
    CVelotuneView* v = w.view();
    // Showing the Treble tab posts a reload; processing events first lets it run, so the count
    // taken next is the baseline.
    v->tabBar()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const int trebleReloads = v->page(ChannelId::TrebleOutput)->reloadCount();
    // Position -19 puts the working Input level at -9.5 dB before the recall.
    v->levelSlider(ChannelId::Input)->setValue(-19);

    w.trigger(command::Recall(1));
    QCOMPARE(w.store.modeIndex(), std::uint8_t{2});
    // The recall takes Mode2's other cells but keeps the Input level that was set on the slider.
    QCOMPARE(w.store.working.cell(cell::kInputLevel), -9.5f);
    QCOMPARE(w.store.working.cell(BandGainCell(0, 1)), 8.0f);  // Mode2's first Input band
    // Offline, the recalled values go to the sent values at once, since there is nothing to
    // transmit.
    QCOMPARE(w.store.sent.cell(BandGainCell(0, 1)), 8.0f);
    QCoreApplication::processEvents();
    // Only the visible page is reloaded by the recall; the hidden Input page is not.
    QCOMPARE(v->page(ChannelId::TrebleOutput)->reloadCount(), trebleReloads + 1);
    QCOMPARE(v->page(ChannelId::Input)->reloadCount(), 0);

    for (QMenu* menu : w.frame->findChildren<QMenu*>()) emit menu->aboutToShow();
    QVERIFY(w.frame->commandAction(command::Recall(1))->isChecked());
    QVERIFY(!w.frame->commandAction(command::Recall(0))->isChecked());
    // Save To keeps its mark on Mode1, since a recall does not move it.
    QVERIFY(w.frame->commandAction(command::SaveTo(0))->isChecked());
}

void TestMainFrame::exportAfterStartWritesFactoryBank() {
    QTemporaryDir dir;
    WindowFixture w;
    // Export writes the stored bank, so this working edit must not appear in the file.
    w.store.editCell(BandGainCell(0, 1), 11.0f);  // not stored: not exported
    // The queued path answers the next save dialog; with no path queued the dialog counts as
    // cancelled, as in exportCancelled.
    w.prompts.paths.push_back(dir.filePath("mine.vtp"));
    w.trigger(command::kExport);
    // The fixture logs each dialog as "title|filter|default name".
    QCOMPARE(w.prompts.dialogs,
             QStringList{"Save file|vtp file(*.vtp);;All files(*)|MySelf.vtp"});
    QCOMPARE(w.prompts.texts(), QStringList{"Export success"});
    QCOMPARE(w.prompts.messages.front().caption, QStringLiteral("Velotune"));
    QVERIFY(w.prompts.messages.front().icon == PromptIcon::Information);
    QFile f(dir.filePath("mine.vtp"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), ToBytes(EncodePresetFile(FactoryModeBank())));
}

void TestMainFrame::exportAppendsExtensionAndAsksBeforeReplacing() {
    QTemporaryDir dir;
    WindowFixture w;
    // Creates the file that the export will resolve to, so it has to ask before replacing it.
    WriteFile(dir.filePath("keep.VTP.vtp"), "old");
    // "keep.VTP" gets ".vtp" appended, so the check for the extension is case-sensitive.
    w.prompts.paths.push_back(dir.filePath("keep.VTP"));
    // Declining the replacement ends the export with the same warning as a cancelled dialog, and
    // the old file keeps its content.
    w.prompts.replaceAnswer = false;
    w.trigger(command::kExport);
    QCOMPARE(w.prompts.replaceQuestions, QStringList{dir.filePath("keep.VTP.vtp")});
    QCOMPARE(w.prompts.texts(), QStringList{"Select Path Error!"});
    QFile kept(dir.filePath("keep.VTP.vtp"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old"));

    // No file named fresh.vtp exists yet, so no replace question is asked even though the answer
    // is still false.
    w.prompts.paths.push_back(dir.filePath("fresh"));
    w.trigger(command::kExport);
    QCOMPARE(QFileInfo(dir.filePath("fresh.vtp")).size(), qint64(kPresetFileSize));
    QCOMPARE(w.prompts.texts().last(), QStringLiteral("Export success"));
}

void TestMainFrame::exportCancelled() {
    WindowFixture w;
    w.trigger(command::kExport);
    QCOMPARE(w.prompts.texts(), QStringList{"Select Path Error!"});
    // A cancelled export warns; a successful one informs.
    QVERIFY(w.prompts.messages.front().icon == PromptIcon::Warning);
}

void TestMainFrame::importGoodFile() {
    QTemporaryDir dir;
    WindowFixture w;
    w.frame->show();
    CVelotuneView* v = w.view();
    // The Bass page is made current, and Mode3 is recalled and settled, so the import starts from
    // a mode other than the first.
    v->tabBar()->setCurrentIndex(2);
    QCoreApplication::processEvents();
    w.trigger(command::Recall(2));
    QVERIFY(w.settle());
    QCoreApplication::processEvents();
    // Baseline count, taken after the tab change's and the recall's reloads have run.
    const int bassReloads = v->page(ChannelId::BassOutput)->reloadCount();

    const ModeBankValues bank = EditedBank();
    WriteFile(dir.filePath("in.vtp"), ToBytes(EncodePresetFile(bank)));
    w.prompts.paths.push_back(dir.filePath("in.vtp"));
    w.trigger(command::kImport);
    // The import dialog has its own title and filter text, with no default name.
    QCOMPARE(w.prompts.dialogs, QStringList{"Select File|vtp File(*.vtp);;All File(*)"});
    QCOMPARE(w.prompts.texts(), QStringList{"Import Success!"});
    QCOMPARE(w.store.bankValues(), bank);
    // After an import the mode index returns to 1 and the working and sent values take the
    // imported Mode1.
    QCOMPARE(w.store.modeIndex(), std::uint8_t{1});
    CellValues expected = bank[0];
    // The Input level stays at its startup -10 dB rather than taking bank[0]'s -20.
    expected[cell::kInputLevel] = -10.0f;  // the Input level is kept
    QCOMPARE(w.store.working.values(), expected);
    QCOMPARE(w.store.sent.values(), expected);
    QCOMPARE(v->levelEdit(ChannelId::TrebleOutput)->text(), QStringLiteral("-3.5"));
    // The Bass level of 2 dB shows as slider position 4, two positions per dB.
    QCOMPARE(v->levelSlider(ChannelId::BassOutput)->value(), 4);
    QCoreApplication::processEvents();
    QCOMPARE(v->page(ChannelId::BassOutput)->reloadCount(), bassReloads + 1);
    QCOMPARE(v->page(ChannelId::Input)->reloadCount(), 0);
}

void TestMainFrame::importFailures_data() {
    // The content column may be empty, in which case no file is written; chosen decides whether a
    // path is queued or the dialog counts as cancelled.
    QTest::addColumn<QByteArray>("content");  // empty: no such file
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("message");
    QByteArray good = ToBytes(EncodePresetFile(EditedBank()));
    QByteArray badSignature = good;
    badSignature[0] = 'v';
    QByteArray lateSignatureByte = good;
    lateSignatureByte[20] = 'p';
    // Rows cover a cancelled dialog, a chosen file that does not exist, a changed byte at each end
    // of the signature, and files cut short.
    QTest::newRow("cancelled") << QByteArray() << false << "Import file error!";
    QTest::newRow("missing file") << QByteArray() << true << "Import Error";
    QTest::newRow("first byte differs") << badSignature << true << "File Error!!";
    QTest::newRow("last signature byte differs") << lateSignatureByte << true << "File Error!!";
    QTest::newRow("one byte short") << good.left(1940) << true << "File Error!!";
    QTest::newRow("signature only") << good.left(21) << true << "File Error!!";
}

void TestMainFrame::importFailures() {
    QFETCH(QByteArray, content);
    QFETCH(bool, chosen);
    QFETCH(QString, message);
    QTemporaryDir dir;
    WindowFixture w;
    const QString path = dir.filePath("in.vtp");
    // Only non-empty content is written, so the "missing file" row chooses a path with nothing at
    // it.
    if (!content.isEmpty()) WriteFile(path, content);
    if (chosen) w.prompts.paths.push_back(path);
    // An edit and a recall put the store in a state other than startup, so a failed import can be
    // shown to leave all of it alone.
    w.store.editCell(BandGainCell(2, 2), 4.0f);
    w.trigger(command::Recall(3));
    QVERIFY(w.settle());
    const ModeBankValues bank = w.store.bankValues();
    const CellValues working = w.store.working.values();
    const CellValues sent = w.store.sent.values();

    w.trigger(command::kImport);
    QCOMPARE(w.prompts.texts(), QStringList{message});
    QVERIFY(w.prompts.messages.front().icon == PromptIcon::Warning);
    QCOMPARE(w.store.bankValues(), bank);
    QCOMPARE(w.store.working.values(), working);
    QCOMPARE(w.store.sent.values(), sent);
    // The mode index left by Recall(3) is 8, and a failed import must not change it.
    QCOMPARE(w.store.modeIndex(), std::uint8_t{8});
}

void TestMainFrame::downloadWhileDisconnectedDoesNothing() {
    WindowFixture w;
    w.trigger(command::kDownload);
    // Any posted work gets a chance to run before the checks that nothing happened.
    QCoreApplication::processEvents();
    QVERIFY(w.prompts.messages.empty());
    QVERIFY(w.view()->downloadBox() == nullptr);
    QVERIFY(!w.view()->busy());
}

// Only Connect, Disconnect and a lost port change the indicator: a click
// does not, and it takes no focus that a key could act on.
void TestMainFrame::connectionIndicatorIsADisplay() {
    WindowFixture w;
    QVERIFY(w.showAndWait());
    QRadioButton* indicator = w.view()->connectionIndicator();
    // Enabled and checked as after a Connect, so a click or Space would have an effect if the
    // button accepted input.
    indicator->setEnabled(true);  // as a Connect leaves it
    indicator->setChecked(true);
    // The click goes to the window handle, so the indicator's centre is mapped into the top-level
    // frame's coordinates.
    const QPoint at = indicator->mapTo(w.frame.get(), indicator->rect().center());
    QTest::mouseClick(w.frame->windowHandle(), Qt::LeftButton, {}, at);
    QTest::keyClick(w.frame->windowHandle(), Qt::Key_Space);
    QVERIFY(indicator->isChecked());
    QVERIFY(!indicator->hasFocus());
    QCOMPARE(indicator->focusPolicy(), Qt::NoFocus);
}

void TestMainFrame::connectWithNoPortsExplains() {
    WindowFixture w;
    // The spy on sequenceFinished waits up to 5 s for the connect sequence to end, since it
    // finishes through the event loop.
    QSignalSpy finished(w.view(), &CVelotuneView::sequenceFinished);
    w.trigger(command::kConnect);
    QVERIFY(finished.wait(5000));
    // With no serial ports there is exactly one message, captioned "Tip", and the indicator stays
    // unchecked.
    QCOMPARE(w.prompts.messages.size(), std::size_t{1});
    QCOMPARE(w.prompts.messages.front().caption, QStringLiteral("Tip"));
    QCOMPARE(w.prompts.messages.front().text,
             QStringLiteral("Connect Fail!\n\nNo serial ports found."));
    QVERIFY(!w.view()->connectionIndicator()->isChecked());
}

void TestMainFrame::connectFailureTextNamesEveryOutcome() {
    using Outcome = link::PortAttempt::Outcome;
    link::ConnectResult result;
    // The lines come out in the order the attempts are given, not sorted by port number. Each line
    // is "COM<n> (<path>): reason"; an empty path drops the parentheses, an empty detail gives the
    // outcome's general text, and a non-empty detail replaces it (InUse) or follows "could not be
    // opened: " (OpenFailed).
    result.attempts = {{104, "/dev/ttyUSB4", Outcome::NoPermission, ""},
                       {102, "/dev/ttyUSB2", Outcome::InUse, "in use by minicom (PID 1234)"},
                       {101, "/dev/ttyUSB1", Outcome::InUse, ""},
                       {100, "/dev/ttyUSB0", Outcome::NoAnswer, ""},
                       {5, "/dev/ttyS4", Outcome::OpenFailed, "input/output error (the adapter does not respond)"},
                       {3, "", Outcome::OpenFailed, ""}};
    QCOMPARE(ConnectFailureText(result),
             QStringLiteral("Connect Fail!\n\nSerial ports:\n"
                            "COM104 (/dev/ttyUSB4): permission denied; join the dialout group "
                            "(sudo usermod -aG dialout $USER), then log out and in again\n"
                            "COM102 (/dev/ttyUSB2): in use by minicom (PID 1234)\n"
                            "COM101 (/dev/ttyUSB1): in use by another program\n"
                            "COM100 (/dev/ttyUSB0): no answer within 2 s\n"
                            "COM5 (/dev/ttyS4): could not be opened: input/output error (the adapter does not respond)\n"
                            "COM3: could not be opened"));
}

void TestMainFrame::levelTextIgnoresLocale() {
    // A comma-decimal locale must not turn -9.5 into "-9,5".
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    QLocale::setDefault(QLocale(QLocale::German));
    QCOMPARE(QString::fromStdString(FormatLevel(-9.5f)), QStringLiteral("-9.5"));
    QCOMPARE(QString::fromStdString(FormatLevel(-10.0f)), QStringLiteral("-10"));
    // -10 keeps no trailing zeros and 1/3 shows six significant digits, as printf's %g would.
    QCOMPARE(QString::fromStdString(FormatLevel(1.0f / 3.0f)), QStringLiteral("0.333333"));
    // Both locales go back to C so that formatting in later code is unaffected.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    if (!german) qInfo("de_DE.UTF-8 is not installed; checked with QLocale only");
}

// QTEST_MAIN creates the QApplication and runs every private slot; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
