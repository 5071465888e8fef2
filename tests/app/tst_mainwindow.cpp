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

#include "app/AppVersion.h"
#include "model/PresetFile.h"
#include "pages/ChannelPage.h"
#include "support/WindowFixture.h"
#include "view/Command.h"
#include "view/ConnectReport.h"
#include "view/LevelFormat.h"

using namespace velotune;
using velotune::test::WindowFixture;

namespace {

// Copies the fixed-size encoded array into a QByteArray, so it can be compared with or written as
// file contents.
QByteArray ToBytes(const std::array<std::uint8_t, kPresetFileSize>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A bank that differs from the factory one in every mode, levels included.
ModeBankValues EditedBank() {
    // Each mode gets its own Input level (-20 - k) and its own band 4 gain of channel 1 (1.5, 3,
    // 4.5, 6). Treble -3.5 and bass 2.0 also differ from the factory values.
    ModeBankValues bank = FactoryModeBank();
    for (int k = 0; k < kModeCount; ++k) {
        bank[k][cell::kInputLevel] = -20.0f - static_cast<float>(k);
        bank[k][cell::kTrebleLevel] = -3.5f;
        bank[k][cell::kBassLevel] = 2.0f;
        bank[k][BandGainCell(1, 4)] = 1.5f * static_cast<float>(k + 1);
    }
    return bank;
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void titleAndMinimumSize();
    void menuTextsAndCommands();
    void statusBarPanes();
    void aboutBox();
    void startupState();
    void checkMarksAtStart();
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

void TestMainWindow::titleAndMinimumSize() {
    WindowFixture w;
    w.window->show();
    QCOMPARE(w.window->windowTitle(), QStringLiteral("Velotune - V1.6"));
    // A smaller size asked for stops at the smallest the layout needs.
    w.window->resize(800, 600);
    // A resize below the window's minimum is held at 1265 × 740.
    QCOMPARE(w.window->size(), QSize(1265, 740));
}

void TestMainWindow::menuTextsAndCommands() {
    WindowFixture w;
    QStringList seen;
    // Walks the menu bar: "path > text = action" for every command.
    std::function<void(QMenu*, QString)> walk = [&](QMenu* menu, const QString& path) {
        for (QAction* a : menu->actions()) {
            if (a->menu()) {
                walk(a->menu(), path + QStringLiteral(" > ") + a->text());
            } else if (!a->isSeparator()) {
                seen << QStringLiteral("%1 > %2 = %3").arg(path, a->text(), a->objectName());
            }
        }
    };
    // Top-level texts keep their & mnemonics, as the expected strings show.
    for (QAction* top : w.window->menuBar()->actions()) walk(top->menu(), top->text());

    const QStringList expected = {
        "&Device > Connect = connectAction",
        "&Device > Disconnect = disconnectAction",
        "&Device > Port... = portAction",
        "&Device > Exit = exitAction",
        "&Edit > Undo = undoAction",
        "&Edit > Redo = redoAction",
        "&Control > Save To > Mode1(Music) = saveToMode1Action",
        "&Control > Save To > Mode2(Club) = saveToMode2Action",
        "&Control > Save To > Mode3(Live) = saveToMode3Action",
        "&Control > Save To > Mode4(Speech) = saveToMode4Action",
        "&Control > Recall > Mode1(Music) = recallMode1Action",
        "&Control > Recall > Mode2(Club) = recallMode2Action",
        "&Control > Recall > Mode3(Live) = recallMode3Action",
        "&Control > Recall > Mode4(Speech) = recallMode4Action",
        "&Control > Export = exportAction",
        "&Control > Import = importAction",
        "&Control > Download = downloadAction",
        "&Control > Upload = uploadAction",
        "&Control > Import EQ... = importEqAction",
        "&Control > Measure... = measureAction",
        "&Control > Fit EQ to Measurement... = fitEqAction",
        "&Control > Tune by Measurement... = tuneAction",
        "&Control > Export EQ... = exportEqAction",
        "&Control > Save Response... = saveResponseAction",
        "&Control > Verify = verifyAction",
        "&Help > &About Velotune... = aboutAction",
        "&Help > Velotune Help = helpAction",
    };
    // The lists are compared in order, so moving a menu item fails this test as surely as renaming
    // it.
    QCOMPARE(seen, expected);
}

void TestMainWindow::statusBarPanes() {
    WindowFixture w;
    w.window->show();
    QStatusBar* bar = w.window->statusBar();
    auto* idle = bar->findChild<QLabel*>(QStringLiteral("statusIdle"));
    QVERIFY(idle);
    QCOMPARE(idle->text(), QStringLiteral("Ready"));
    QVERIFY(idle->isVisible());
    QStringList panes;
    // The lock panes are found by object name and checked by their text.
    for (const char* name : {"capsLockPane", "numLockPane", "scrollLockPane"})
        panes << bar->findChild<QLabel*>(QLatin1String(name))->text();
    QCOMPARE(panes, (QStringList{"CAP", "NUM", "SCRL"}));
}

void TestMainWindow::aboutBox() {
    WindowFixture w;
    w.window->show();
    QString title, version;
    bool hadIcon = false;
    // The About box is modal, so trigger does not return until it closes. The zero timer fires
    // inside the box's event loop, reads the box and clicks OK.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(box);
        title = box->windowTitle();
        version = box->findChild<QLabel*>(QStringLiteral("aboutVersion"))->text();
        hadIcon = !box->findChild<QLabel*>(QStringLiteral("aboutIcon"))->pixmap().isNull();
        QTest::mouseClick(box->findChild<QAbstractButton*>(QStringLiteral("aboutOk")), Qt::LeftButton);
    });
    // About must leave the values, the modal state and the message list untouched.
    const CellValues before = w.store.working.values();
    w.trigger(Command::About);
    QCOMPARE(title, QStringLiteral("About Velotune"));
    // The version written in CMakeLists.txt, as the title bar says it.
    QCOMPARE(version, QStringLiteral("Velotune, Version ") + AppVersion());
    QCOMPARE(w.window->windowTitle(), QStringLiteral("Velotune - V") + AppVersion());
    QVERIFY(hadIcon);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(w.store.working.values(), before);
    QVERIFY(w.prompts.messages.empty());
}

void TestMainWindow::startupState() {
    WindowFixture w;
    w.window->show();
    MainView* v = w.view();
    QCOMPARE(v->tabBar()->currentIndex(), 0);
    // The tab texts are compared exactly, including their trailing spaces.
    QCOMPARE(v->tabBar()->tabText(0), QStringLiteral("Input           "));
    QCOMPARE(v->tabBar()->tabText(1), QStringLiteral("Treble Output   "));
    QCOMPARE(v->tabBar()->tabText(2), QStringLiteral("Bass Output     "));
    // At start only the Input page is visible, and no page has been reloaded yet.
    for (int c = 0; c < kChannelCount; ++c) {
        ChannelPage* p = v->page(static_cast<ChannelId>(c));
        QCOMPARE(p->parentWidget(), v->tabControl());
        QCOMPARE(p->isVisible(), c == 0);
        QCOMPARE(p->reloadCount(), 0);
    }
    QCOMPARE(w.store.activeChannel(), ChannelId::Input);

    const struct {
        ChannelId channel;
        int position;
        const char* text;
    } levels[] = {{ChannelId::Input, -20, "-10"}, {ChannelId::TrebleOutput, -12, "-6"}, {ChannelId::BassOutput, 0, "0"}};
    for (const auto& l : levels) {
        QCOMPARE(v->levelSlider(l.channel)->value(), l.position);
        QCOMPARE(v->levelEdit(l.channel)->text(), QString::fromLatin1(l.text));
        QVERIFY(v->levelEdit(l.channel)->isReadOnly());
    }
    QRadioButton* indicator = v->connectionIndicator();
    QCOMPARE(indicator->text(), QStringLiteral("Connection"));
    QVERIFY(!indicator->isEnabled());
    QVERIFY(!indicator->isChecked());
    // Working values and sent values both start at factory mode 0, so nothing is waiting to be
    // sent.
    QCOMPARE(w.store.working.values(), FactoryMode(0));
    QCOMPARE(w.store.sent.values(), FactoryMode(0));
}

void TestMainWindow::checkMarksAtStart() {
    WindowFixture w;
    // The marks are computed when the menus open.
    for (QMenu* menu : w.window->findChildren<QMenu*>()) emit menu->aboutToShow();
    const struct {
        Command id;
        bool checked;
    } marks[] = {{Command::Connect, false},     {Command::Disconnect, true},
                 {command::Recall(0), true},     {command::Recall(1), false},
                 {command::Recall(3), false},    {command::SaveTo(0), true},
                 {command::SaveTo(2), false},    {Command::Download, false}};
    for (const auto& m : marks) {
        QAction* a = w.window->commandAction(m.id);
        QVERIFY2(a->isChecked() == m.checked, qPrintable(a->text()));
        QVERIFY(a->isEnabled());
    }
}

void TestMainWindow::sliderSteps_data() {
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("level");
    // One arrow step is half a dB, -10 to -9.5 or -10.5. End and Home reach the ends of the range,
    // 10 and -80 dB, which are positions 20 and -160.
    QTest::newRow("input one step right") << 0 << int(Qt::Key_Right) << "-9.5" << -9.5f;
    QTest::newRow("input one step left") << 0 << int(Qt::Key_Left) << "-10.5" << -10.5f;
    QTest::newRow("treble to the top end") << 1 << int(Qt::Key_End) << "10" << 10.0f;
    QTest::newRow("bass to the bottom end") << 2 << int(Qt::Key_Home) << "-80" << -80.0f;
}

void TestMainWindow::sliderSteps() {
    QFETCH(int, channel);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(float, level);
    WindowFixture w;
    w.window->show();
    const auto id = static_cast<ChannelId>(channel);
    QSlider* slider = w.view()->levelSlider(id);
    slider->setFocus();
    QTest::keyClick(slider, static_cast<Qt::Key>(key));
    QCOMPARE(w.view()->levelEdit(id)->text(), text);
    // Channel n's level sits in cell n, so the channel number is used as the cell index.
    QCOMPARE(w.store.working.cell(channel), level);
    // The slider changes only the working value; the sent value still holds the factory level.
    QCOMPARE(w.store.sent.cell(channel), FactoryMode(0)[channel]);  // left for the sender
}

void TestMainWindow::sliderSetFromCellWritesBack_data() {
    QTest::addColumn<float>("stored");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    // The stored level is doubled and cut toward zero: -9.7 gives -19.4, so -19, shown as -9.5.
    // -6.3 gives -12.6, so -12, and -0.2 gives 0.
    QTest::newRow("truncated toward zero") << -9.7f << -19 << "-9.5";
    QTest::newRow("same position as before") << -6.3f << -12 << "-6";
    QTest::newRow("small negative") << -0.2f << 0 << "0";
    // Values outside the range are clamped: 30 dB becomes position 20 and -1000 becomes -160. NaN
    // takes -160.
    QTest::newRow("above the range") << 30.0f << 20 << "10";
    QTest::newRow("below the range") << -1000.0f << -160 << "-80";
    QTest::newRow("NaN takes the quietest position")
        << std::numeric_limits<float>::quiet_NaN() << -160 << "-80";
}

void TestMainWindow::sliderSetFromCellWritesBack() {
    QFETCH(float, stored);
    QFETCH(int, position);
    QFETCH(QString, text);
    WindowFixture w;
    // The treble level of Mode2 is recalled; -6 dB stands on position -12.
    w.store.bank[1].setCell(cell::kTrebleLevel, stored);
    w.trigger(command::Recall(1));
    QCOMPARE(w.view()->levelSlider(ChannelId::TrebleOutput)->value(), position);
    QCOMPARE(w.view()->levelEdit(ChannelId::TrebleOutput)->text(), text);
    // The working cell is overwritten with the level of the position actually shown, so -9.7 comes
    // back as -9.5.
    QCOMPARE(w.store.working.cell(cell::kTrebleLevel), LevelOfPosition(position));
}

void TestMainWindow::tabChangePostsOneReload() {
    WindowFixture w;
    QVERIFY(w.showAndWait());
    MainView* v = w.view();
    QTabBar* tabs = v->tabBar();
    // Clicks the third tab, Bass Output.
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

    // A click on the tab that is already current posts no further reload.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    QCoreApplication::processEvents();
    QCOMPARE(v->page(ChannelId::BassOutput)->reloadCount(), 1);
    QCOMPARE(v->page(ChannelId::Input)->reloadCount(), 0);
    QCOMPARE(v->page(ChannelId::TrebleOutput)->reloadCount(), 0);
}

void TestMainWindow::saveToStoresWithoutCell0() {
    WindowFixture w;
    // Input level -30 and a band gain are edited, then the working values are saved to Mode3.
    w.store.editCell(cell::kInputLevel, -30.0f);
    w.store.editCell(BandGainCell(0, 3), 5.0f);
    w.trigger(command::SaveTo(2));
    QCOMPARE(w.store.bank[2].cell(BandGainCell(0, 3)), 5.0f);
    // The band gain is saved, but cell 0 keeps the factory -10 instead of the edited -30.
    QCOMPARE(w.store.bank[2].cell(cell::kInputLevel), -10.0f);
    QCOMPARE(w.view()->savedModeMarks(), (std::array<bool, 4>{false, false, true, false}));
    // Saving does not change the current mode index.
    QCOMPARE(w.store.modeIndex(), std::uint8_t{1});
}

void TestMainWindow::recallOfflineKeepsInputLevel() {
    WindowFixture w;
    w.window->show();
    MainView* v = w.view();
    // With Treble Output current, the Input slider is set to -19, that is -9.5 dB.
    v->tabBar()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const int trebleReloads = v->page(ChannelId::TrebleOutput)->reloadCount();
    v->levelSlider(ChannelId::Input)->setValue(-19);

    w.trigger(command::Recall(1));
    // The mode index reads as one bit per mode: Recall(1) gives 2, Recall(3) gives 8 and the start
    // value is 1.
    QCOMPARE(w.store.modeIndex(), std::uint8_t{2});
    // Offline, the recall keeps the current Input level of -9.5. The band values come from Mode2
    // into both working and sent.
    QCOMPARE(w.store.working.cell(cell::kInputLevel), -9.5f);
    QCOMPARE(w.store.working.cell(BandGainCell(0, 1)), 8.0f);  // Mode2's first Input band
    QCOMPARE(w.store.sent.cell(BandGainCell(0, 1)), 8.0f);
    QCoreApplication::processEvents();
    // Only the visible page is reloaded, once; the hidden Input page is not.
    QCOMPARE(v->page(ChannelId::TrebleOutput)->reloadCount(), trebleReloads + 1);
    QCOMPARE(v->page(ChannelId::Input)->reloadCount(), 0);

    for (QMenu* menu : w.window->findChildren<QMenu*>()) emit menu->aboutToShow();
    QVERIFY(w.window->commandAction(command::Recall(1))->isChecked());
    QVERIFY(!w.window->commandAction(command::Recall(0))->isChecked());
    // The Recall mark moves to Mode2, while Save To keeps its mark on Mode1.
    QVERIFY(w.window->commandAction(command::SaveTo(0))->isChecked());
}

void TestMainWindow::exportAfterStartWritesFactoryBank() {
    QTemporaryDir dir;
    WindowFixture w;
    // The edit changes only the working values, not the bank, so the exported file still holds the
    // factory bank.
    w.store.editCell(BandGainCell(0, 1), 11.0f);  // not stored: not exported
    w.prompts.paths.push_back(dir.filePath("mine.vtp"));
    w.trigger(Command::Export);
    // The record gives the dialog's title, its filter and the proposed name, joined by '|'.
    QCOMPARE(w.prompts.dialogs,
             QStringList{"Save file|vtp file(*.vtp);;All files(*)|MySelf.vtp"});
    QCOMPARE(w.prompts.texts(), QStringList{"Export success"});
    QCOMPARE(w.prompts.messages.front().caption, QStringLiteral("Velotune"));
    QVERIFY(w.prompts.messages.front().icon == PromptIcon::Information);
    QFile f(dir.filePath("mine.vtp"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), ToBytes(EncodePresetFile(FactoryModeBank())));
}

void TestMainWindow::exportAppendsExtensionAndAsksBeforeReplacing() {
    QTemporaryDir dir;
    WindowFixture w;
    // An upper-case .VTP is not taken as the extension, so .vtp is appended. The resulting name
    // already exists, which brings up the replace question.
    WriteFile(dir.filePath("keep.VTP.vtp"), "old");
    w.prompts.paths.push_back(dir.filePath("keep.VTP"));
    w.prompts.replaceAnswer = false;
    w.trigger(Command::Export);
    QCOMPARE(w.prompts.replaceQuestions, QStringList{dir.filePath("keep.VTP.vtp")});
    // Answering no cancels the export with the path error, and the old file keeps its contents.
    QCOMPARE(w.prompts.texts(), QStringList{"Select Path Error!"});
    QFile kept(dir.filePath("keep.VTP.vtp"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old"));

    // "fresh" gets .vtp appended; no such file exists, so nothing is asked and a full-size preset
    // is written.
    w.prompts.paths.push_back(dir.filePath("fresh"));
    w.trigger(Command::Export);
    QCOMPARE(QFileInfo(dir.filePath("fresh.vtp")).size(), qint64(kPresetFileSize));
    QCOMPARE(w.prompts.texts().last(), QStringLiteral("Export success"));
}

void TestMainWindow::exportCancelled() {
    WindowFixture w;
    // No path is queued, so the scripted dialog answers as if cancelled, and a warning follows.
    w.trigger(Command::Export);
    QCOMPARE(w.prompts.texts(), QStringList{"Select Path Error!"});
    QVERIFY(w.prompts.messages.front().icon == PromptIcon::Warning);
}

void TestMainWindow::importGoodFile() {
    QTemporaryDir dir;
    WindowFixture w;
    w.window->show();
    MainView* v = w.view();
    // Bass Output is made current and Mode3 recalled, so the import visibly changes the mode and
    // the shown page.
    v->tabBar()->setCurrentIndex(2);
    QCoreApplication::processEvents();
    w.trigger(command::Recall(2));
    QVERIFY(w.settle());
    QCoreApplication::processEvents();
    const int bassReloads = v->page(ChannelId::BassOutput)->reloadCount();

    const ModeBankValues bank = EditedBank();
    WriteFile(dir.filePath("in.vtp"), ToBytes(EncodePresetFile(bank)));
    w.prompts.paths.push_back(dir.filePath("in.vtp"));
    w.trigger(Command::Import);
    QCOMPARE(w.prompts.dialogs, QStringList{"Select File|vtp File(*.vtp);;All File(*)"});
    QCOMPARE(w.prompts.texts(), QStringList{"Import Success!"});
    // The import replaces the whole bank and selects the first mode, whose index is 1.
    QCOMPARE(w.store.bankValues(), bank);
    QCOMPARE(w.store.modeIndex(), std::uint8_t{1});
    CellValues expected = bank[0];
    // Apart from cell 0, working and sent take mode 0 of the file. Cell 0 keeps -10, the level
    // before the import.
    expected[cell::kInputLevel] = -10.0f;  // the Input level is kept
    QCOMPARE(w.store.working.values(), expected);
    QCOMPARE(w.store.sent.values(), expected);
    QCOMPARE(v->levelEdit(ChannelId::TrebleOutput)->text(), QStringLiteral("-3.5"));
    // A bass level of 2.0 dB stands on position 4.
    QCOMPARE(v->levelSlider(ChannelId::BassOutput)->value(), 4);
    QCoreApplication::processEvents();
    // Only the visible Bass page is reloaded, once.
    QCOMPARE(v->page(ChannelId::BassOutput)->reloadCount(), bassReloads + 1);
    QCOMPARE(v->page(ChannelId::Input)->reloadCount(), 0);
}

void TestMainWindow::importFailures_data() {
    QTest::addColumn<QByteArray>("content");  // empty: no such file
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("message");
    // Byte 0 and byte 20 are the first and last bytes of the signature, which takes 21 bytes. 1940
    // bytes is one byte short of a full file.
    QByteArray good = ToBytes(EncodePresetFile(EditedBank()));
    QByteArray badSignature = good;
    badSignature[0] = 'v';
    QByteArray lateSignatureByte = good;
    lateSignatureByte[20] = 'p';
    // "cancelled" queues no path; "missing file" queues a path that was never written.
    QTest::newRow("cancelled") << QByteArray() << false << "Import file error!";
    QTest::newRow("missing file") << QByteArray() << true << "Import Error";
    QTest::newRow("first byte differs") << badSignature << true << "File Error!!";
    QTest::newRow("last signature byte differs") << lateSignatureByte << true << "File Error!!";
    QTest::newRow("one byte short") << good.left(1940) << true << "File Error!!";
    QTest::newRow("signature only") << good.left(21) << true << "File Error!!";
}

void TestMainWindow::importFailures() {
    QFETCH(QByteArray, content);
    QFETCH(bool, chosen);
    QFETCH(QString, message);
    QTemporaryDir dir;
    WindowFixture w;
    const QString path = dir.filePath("in.vtp");
    if (!content.isEmpty()) WriteFile(path, content);
    if (chosen) w.prompts.paths.push_back(path);
    // An edit and a recall of Mode4 put the store in a non-start state that a failed import must
    // leave as it is.
    w.store.editCell(BandGainCell(2, 2), 4.0f);
    w.trigger(command::Recall(3));
    QVERIFY(w.settle());
    const ModeBankValues bank = w.store.bankValues();
    const CellValues working = w.store.working.values();
    const CellValues sent = w.store.sent.values();

    w.trigger(Command::Import);
    QCOMPARE(w.prompts.texts(), QStringList{message});
    QVERIFY(w.prompts.messages.front().icon == PromptIcon::Warning);
    QCOMPARE(w.store.bankValues(), bank);
    QCOMPARE(w.store.working.values(), working);
    QCOMPARE(w.store.sent.values(), sent);
    // The mode index keeps the 8 that Recall(3) set.
    QCOMPARE(w.store.modeIndex(), std::uint8_t{8});
}

void TestMainWindow::downloadWhileDisconnectedDoesNothing() {
    WindowFixture w;
    // Offline, Download shows no message, opens no download box and leaves the view idle.
    w.trigger(Command::Download);
    QCoreApplication::processEvents();
    QVERIFY(w.prompts.messages.empty());
    QVERIFY(w.view()->downloadBox() == nullptr);
    QVERIFY(!w.view()->busy());
}

// Only Connect, Disconnect and a lost port change the indicator: a click
// does not, and it takes no focus that a key could act on.
void TestMainWindow::connectionIndicatorIsADisplay() {
    WindowFixture w;
    QVERIFY(w.showAndWait());
    QRadioButton* indicator = w.view()->connectionIndicator();
    // Enables and checks the indicator, as a Connect leaves it.
    indicator->setEnabled(true);  // as a Connect leaves it
    indicator->setChecked(true);
    const QPoint at = indicator->mapTo(w.window, indicator->rect().center());
    // The click goes to the window handle at the indicator's position, so it is delivered the way
    // a real click would be.
    QTest::mouseClick(w.window->windowHandle(), Qt::LeftButton, {}, at);
    // The indicator takes no focus, so Space cannot reach it either.
    QTest::keyClick(w.window->windowHandle(), Qt::Key_Space);
    QVERIFY(indicator->isChecked());
    QVERIFY(!indicator->hasFocus());
    QCOMPARE(indicator->focusPolicy(), Qt::NoFocus);
}

void TestMainWindow::connectWithNoPortsExplains() {
    WindowFixture w;
    // The spy is set up before the trigger because Connect finishes asynchronously; wait allows up
    // to 5 s.
    QSignalSpy finished(w.view(), &MainView::sequenceFinished);
    w.trigger(Command::Connect);
    QVERIFY(finished.wait(5000));
    QCOMPARE(w.prompts.messages.size(), std::size_t{1});
    QCOMPARE(w.prompts.messages.front().caption, QStringLiteral("Tip"));
    QCOMPARE(w.prompts.messages.front().text,
             QStringLiteral("Connect Fail!\n\nNo serial ports found."));
    QVERIFY(!w.view()->connectionIndicator()->isChecked());
}

void TestMainWindow::connectFailureTextNamesEveryOutcome() {
    using Outcome = engine::PortAttempt::Outcome;
    engine::ConnectResult result;
    // Each attempt is number, device path, outcome and detail, and the text lists them in the
    // given order as COMn (path). For InUse a detail replaces the stock wording. For OpenFailed
    // the detail follows "could not be opened:". An empty path drops the parentheses, and the last
    // line has no trailing newline.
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

void TestMainWindow::levelTextIgnoresLocale() {
    // A comma-decimal locale must not turn -9.5 into "-9,5".
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    QLocale::setDefault(QLocale(QLocale::German));
    QCOMPARE(QString::fromStdString(FormatLevel(-9.5f)), QStringLiteral("-9.5"));
    QCOMPARE(QString::fromStdString(FormatLevel(-10.0f)), QStringLiteral("-10"));
    // Fractions are printed to six decimals.
    QCOMPARE(QString::fromStdString(FormatLevel(1.0f / 3.0f)), QStringLiteral("0.333333"));
    // The C locale is restored, for both the C library and QLocale, so later tests are unaffected.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
    if (!german) qInfo("de_DE.UTF-8 is not installed; checked with QLocale only");
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
