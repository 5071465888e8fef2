// What a well-kept desktop program does: Exit and the keys, Help, undo keys
// that reach the window from a value box, recent files, the window's
// geometry and last page, and files dropped onto the window. Settings live
// in the fixture's temporary folder.

#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

#include "model/CellNames.h"
#include "model/PresetFile.h"
#include "pages/ChannelPage.h"
#include "support/PageInput.h"
#include "support/WindowFixture.h"
#include "view/Command.h"
#include "view/RecentFiles.h"

using namespace velotune;
using namespace velotune::test;

namespace {

// Catches what the window asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Writes a factory bank with one cell changed, so a later import shows in that one cell: mode 0,
// first Input band.
void WritePreset(const QString& path, float inputBand1Gain) {
    ModeBankValues bank = FactoryModeBank();
    bank[0][BandGainCell(0, 1)] = inputBand1Gain;
    QVERIFY(WritePresetFile(path.toStdString(), bank));
}

// Drops `path` onto `target` as a file manager does (the path as text too),
// the events going up from the target to the first widget that takes them.
void DropFile(QWidget* target, const QString& path) {
    // The events only hold a pointer to this data, so it has to outlive both sendEvent calls
    // below.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    data.setText(path);
    const QPoint at = target->rect().center();
    // Walks up from the target to the nearest widget that accepts drops. A value box that refuses
    // them passes the drop to the window.
    QWidget* taker = target;
    while (taker && !taker->acceptDrops()) taker = taker->parentWidget();
    QVERIFY(taker != nullptr);
    // The enter event must be accepted first, as in a real drag; otherwise the drop would never be
    // delivered.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(taker, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(taker, &drop);
    QVERIFY(drop.isAccepted());
    // Runs the handlers the drop deferred, so the caller's checks see the imported values.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

// Emits aboutToShow so the menu's items match the current list before they are read, as opening
// the menu would.
QMenu* RecentMenu(MainWindow& window) {
    auto* menu = window.findChild<QMenu*>(QStringLiteral("recentFilesMenu"));
    emit menu->aboutToShow();
    return menu;
}

}  // namespace

class TestConventions : public QObject {
    Q_OBJECT

private slots:
    void shortcutsAndMenuOrder();
    void everyMenuItemHasAStatusTip();
    void ctrlQClosesTheWindow();
    void ctrlNumberShowsThePage();
    void undoKeysReachTheWindowFromAValueBox();
    void helpOpensTheReadme();
    void recentFilesKeepTheLastEight();
    void recentFileThatIsGoneIsRemovedWithAWord();
    void recentFilesOpenAndExportStartsInTheLastFolder();
    void geometryAndPageComeBack();
    void droppedFilesOpen();
};

// The checks use contains, so an action may have more shortcuts than the one listed.
void TestConventions::shortcutsAndMenuOrder() {
    WindowFixture w;
    const struct {
        Command command;
        QKeySequence key;
    } keys[] = {
        {Command::Import, QKeySequence(QStringLiteral("Ctrl+O"))},
        {Command::Export, QKeySequence(QStringLiteral("Ctrl+S"))},
        {Command::Exit, QKeySequence(QStringLiteral("Ctrl+Q"))},
        {Command::Help, QKeySequence(QStringLiteral("F1"))},
        {Command::Undo, QKeySequence(QStringLiteral("Ctrl+Z"))},
    };
    for (const auto& k : keys) QVERIFY(w.window->commandAction(k.command)->shortcuts().contains(k.key));
    QVERIFY(
        w.window->commandAction(Command::Redo)->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Y"))));

    // The processor's items first, in their order; the new ones after them.
    QStringList device, control;
    // The menu bar order is Device, Edit, Control, Help, so index 0 is Device and index 2 is
    // Control.
    const QList<QAction*> menus = w.window->menuBar()->actions();
    for (QAction* a : menus[0]->menu()->actions()) device << a->text();
    for (QAction* a : menus[2]->menu()->actions()) control << a->text();
    // The empty string is the separator's text.
    QCOMPARE(device, (QStringList{"Connect", "Disconnect", "Port...", "", "Exit"}));
    QCOMPARE(control.mid(0, 5), (QStringList{"Save To", "Recall", "Export", "Import", "Download"}));
    QCOMPARE(control.last(), QStringLiteral("Recent Files"));
}

void TestConventions::everyMenuItemHasAStatusTip() {
    WindowFixture w;
    for (QAction* a : w.window->findChildren<QAction*>()) {
        // Only actions that carry a "command" property are checked; on failure, QVERIFY2 prints
        // the action's text.
        if (a->property("command").isValid()) QVERIFY2(!a->statusTip().isEmpty(), qPrintable(a->text()));
    }
}

void TestConventions::ctrlQClosesTheWindow() {
    WindowFixture w;
    QVERIFY(w.showAndWait(true));
    // The focus sits in a value box, so Ctrl+Q has to work as a window-wide shortcut.
    w.view()->page(ChannelId::Input)->control(QStringLiteral("band1GainEdit"))->setFocus();
    QTest::keyClick(w.window, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!w.window->isVisible());
}

void TestConventions::ctrlNumberShowsThePage() {
    WindowFixture w;
    QVERIFY(w.showAndWait(true));
    const struct {
        Qt::Key key;
        ChannelId channel;
    } pages[] = {{Qt::Key_2, ChannelId::TrebleOutput},
                 {Qt::Key_3, ChannelId::BassOutput},
                 {Qt::Key_1, ChannelId::Input}};
    for (const auto& p : pages) {
        QTest::keyClick(w.window, p.key, Qt::ControlModifier);
        // Runs any posted part of the page switch before the page's visibility is checked.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(w.store.activeChannel(), p.channel);
        QVERIFY(w.view()->page(p.channel)->isVisible());
    }
}

// Right after a typed value and Enter the box still has the focus: the keys
// are the window's. While a value is being typed they are the box's.
void TestConventions::undoKeysReachTheWindowFromAValueBox() {
    WindowFixture w;
    QVERIFY(w.showAndWait(true));
    ChannelPage* page = w.view()->page(ChannelId::Input);
    auto* gain = Control<QLineEdit>(page, QStringLiteral("band3GainEdit"));
    const float before = w.store.working.cell(BandGainCell(0, 3));
    // The value is typed without Enter, so it is not committed; Ctrl+Z goes to the box's own text
    // undo and the store stays at `before`.
    Type(gain, QStringLiteral("4.5"));
    QTest::keyClick(gain, Qt::Key_Z, Qt::ControlModifier);  // the box's own text undo
    QCOMPARE(w.store.working.cell(BandGainCell(0, 3)), before);
    QVERIFY(gain->text() != QStringLiteral("4.5"));
    // Enter commits 4.5 to the store while the focus stays in the box.
    Type(gain, QStringLiteral("4.5"));
    Enter(gain);
    QCOMPARE(w.store.working.cell(BandGainCell(0, 3)), 4.5f);
    QVERIFY(gain->hasFocus());
    // The same key now reaches the window's undo and restores the cell. Redo then brings back both
    // the cell and the box's text.
    QTest::keyClick(gain, Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(w.store.working.cell(BandGainCell(0, 3)), before);
    QTest::keyClick(gain, Qt::Key_Y, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(w.store.working.cell(BandGainCell(0, 3)), 4.5f);
    QCOMPARE(gain->text(), QStringLiteral("4.5"));
}

void TestConventions::helpOpensTheReadme() {
    WindowFixture w;
    QVERIFY(w.showAndWait(true));
    UrlCatcher catcher;
    // Sends file: URLs to the catcher's open slot instead of the desktop. Unsetting the handler
    // right after the key keeps later tests from being affected.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    QTest::keyClick(w.window, Qt::Key_F1);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(catcher.opened.size(), 1);
    QVERIFY(catcher.opened.front().isLocalFile());
    QVERIFY(catcher.opened.front().toLocalFile().endsWith(QStringLiteral("/README.md")));
    // The README the window opens must exist on disk, not just carry the right name.
    QVERIFY(QFile::exists(catcher.opened.front().toLocalFile()));
}

void TestConventions::recentFilesKeepTheLastEight() {
    WindowFixture w;
    // Ten files, then f5 again: f5 moves to the top once, f10 to f6 follow, then f4 and f3. With
    // eight kept, f2 and f1 fall off.
    for (int k = 1; k <= 10; ++k) recent::Add(QStringLiteral("f%1.vtp").arg(k));
    recent::Add(QStringLiteral("f5.vtp"));  // again: to the top, once
    const QStringList expected = {"f5.vtp", "f10.vtp", "f9.vtp", "f8.vtp",
                                  "f7.vtp", "f6.vtp",  "f4.vtp", "f3.vtp"};
    QCOMPARE(recent::Files(), expected);
    // A plain string list of the paths as given.
    QCOMPARE(
        QSettings(QStringLiteral("Velotune"), QStringLiteral("Velotune")).value("recentFiles").toStringList(),
        expected);
    QStringList shown;
    for (QAction* a : RecentMenu(*w.window)->actions()) shown << a->text();
    QCOMPARE(shown, expected);
}

void TestConventions::recentFileThatIsGoneIsRemovedWithAWord() {
    QTemporaryDir dir;
    WindowFixture w;
    // The file is never created, so opening it from the menu finds it missing.
    const QString gone = dir.filePath("gone.vtp");
    recent::Add(gone);
    RecentMenu(*w.window)->actions().front()->trigger();
    QVERIFY(recent::Files().isEmpty());
    QVERIFY(w.window->statusBar()->currentMessage().contains(gone));
    // A missing file is reported in the status bar and removed from the list, without a message
    // box.
    QVERIFY(w.prompts.messages.empty());  // nothing imported, no error box
}

void TestConventions::recentFilesOpenAndExportStartsInTheLastFolder() {
    QTemporaryDir dir;
    WindowFixture w;
    const QString preset = dir.filePath("club.vtp");
    WritePreset(preset, 7.0f);
    WriteBytes(dir.filePath("room.txt"), "Filter 1: ON PK Fc 105 Hz Gain 6.4 dB Q 0.70\n");

    // Import adds the file; the menu opens it again.
    w.prompts.paths << preset;
    // Import takes the queued path from the scripted prompts and adds it to the list.
    w.trigger(Command::Import);
    QCOMPARE(recent::Files(), QStringList{preset});
    // Sets the cell back to 0, so that 7.0 can only come from reopening the file.
    w.store.editCell(BandGainCell(0, 1), 0.0f);
    RecentMenu(*w.window)->actions().front()->trigger();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(w.store.working.cell(BandGainCell(0, 1)), 7.0f);

    // An EQ text file from the list opens as Import EQ.
    recent::Add(dir.filePath("room.txt"));
    // The newest entry comes first, so front() is room.txt.
    RecentMenu(*w.window)->actions().front()->trigger();
    QCOMPARE(w.prompts.reports.back().caption, QStringLiteral("Import EQ"));

    // Export proposes the folder last used.
    w.prompts.dialogs.clear();
    w.prompts.paths << dir.filePath("out.vtp");
    w.trigger(Command::Export);
    // Each dialog is recorded as "title|filter|name"; section 2 is the proposed path, made of the
    // last folder used and MySelf.vtp.
    QCOMPARE(w.prompts.dialogs.front().section(QLatin1Char('|'), 2), QDir(dir.path()).filePath("MySelf.vtp"));
    QCOMPARE(recent::Files().front(), dir.filePath("out.vtp"));
}

void TestConventions::geometryAndPageComeBack() {
    QRect placed;
    {
        WindowFixture w;
        // The window is told to remember its state, as the second window is below.
        w.window->rememberState();
        QVERIFY(w.showAndWait());
        w.window->resize(MainWindow::kMinimumWidth + 40, MainWindow::kMinimumHeight + 30);
        w.showChannel(ChannelId::BassOutput);
        // Gives the resize and the page change time to settle before the geometry is read.
        QTest::qWait(20);
        placed = w.window->geometry();
        // Closing the window and leaving the block store the state in the fixture's settings.
        w.window->close();
    }
    // A second window in the same settings, as the next run starts it.
    ScriptedPrompts prompts;
    // A session built the way the fixture builds one, with no ports and scripted prompts.
    const ports::PortMap noPorts;
    AppOptions options;
    options.prompts = &prompts;
    options.portMap = &noPorts;
    options.holderPlaces = &testing::TestHolderPlaces();
    QString error;
    const std::unique_ptr<AppSession> again = AppSession::create(options, &error);
    QVERIFY2(again, qPrintable(error));
    again->window()->rememberState();
    // Lets the posted restore of the page run before it is checked.
    QCoreApplication::sendPostedEvents();
    // Tab 2 is Bass Output. Only the size is compared, not the position.
    QCOMPARE(again->window()->view()->tabBar()->currentIndex(), 2);
    QCOMPARE(again->store().activeChannel(), ChannelId::BassOutput);
    QCOMPARE(again->window()->size(), placed.size());
}

void TestConventions::droppedFilesOpen() {
    QTemporaryDir dir;
    WindowFixture w;
    QVERIFY(w.showAndWait());
    const QString preset = dir.filePath("dropped.vtp");
    WritePreset(preset, -5.0f);
    DropFile(w.window, preset);
    QCOMPARE(w.store.working.cell(BandGainCell(0, 1)), -5.0f);
    // A .vtp file dropped on the window is imported like Import does it, with the same success
    // text.
    QCOMPARE(w.prompts.texts().back(), QStringLiteral("Import Success!"));

    const QString eq = dir.filePath("room.txt");
    WriteBytes(eq, "Filter 1: ON PK Fc 105 Hz Gain 6.4 dB Q 0.70\n");
    // Onto a value box: the file is the window's, the box keeps its value.
    auto* box = Control<QLineEdit>(w.view()->page(ChannelId::Input), QStringLiteral("band2GainEdit"));
    const QString shown = box->text();
    // The drop lands on the box but travels up to the window. The box's text is unchanged, and the
    // file is handled as Import EQ.
    DropFile(box, eq);
    QCOMPARE(w.prompts.reports.back().caption, QStringLiteral("Import EQ"));
    QCOMPARE(box->text(), shown);
    // Both dropped files went into the recent list, the newest first.
    QCOMPARE(recent::Files(), (QStringList{eq, preset}));
}

QTEST_MAIN(TestConventions)
#include "tst_conventions.moc"
