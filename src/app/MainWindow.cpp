/*
 * Builds the main window around MainView: the status bar, the menus, Ctrl+number page keys, file
 * drops and the Recent Files list. Each menu item carries its Command in a property. A triggered
 * item hands its command to the view, and the view's about, help and exit requests are answered
 * here. Each time a menu opens, it asks the view which items are enabled and checked. Undo, Redo
 * and Import are also refreshed from signals, so their shortcuts follow the view between openings.
 * Window geometry is restored and saved only after rememberState() is called.
 */
#include "app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QUrl>
#include <QMenu>
#include <QMenuBar>
#include <QKeySequence>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>

#include "app/AppIcon.h"
#include "app/AboutDialog.h"
#include "app/AppVersion.h"
#include "app/FileDrops.h"
#include "app/HelpFile.h"
#include "app/MenuTips.h"
#include "app/WindowState.h"
#include "app/WindowUndoKeys.h"
#include "app/StatusFields.h"
#include "model/CellNames.h"
#include "view/MainView.h"
#include "view/Command.h"
#include "view/RecentFiles.h"
#include "widgets/EditHistory.h"
#include "widgets/NamedComboAccessible.h"

namespace velotune {

namespace {

// Each menu action carries its command, so that a menu can be refreshed item by item.
const char* const kCommandProperty = "command";

// Separators, submenu entries, page keys and recent-file items carry no property and give nullopt.
std::optional<Command> CommandOf(const QAction* action) {
    const QVariant value = action->property(kCommandProperty);
    if (!value.isValid()) return std::nullopt;
    // addCommand() stored the value as the int of a Command, so this cast gives back the same
    // command.
    return static_cast<Command>(value.toInt());
}

}  // namespace

MainWindow::MainWindow(ParameterStore& store, engine::Link& link, UserPrompts& prompts, QWidget* parent)
    : QMainWindow(parent) {
    InstallNamedComboAccessible();
    setObjectName(QStringLiteral("mainWindow"));
    // The program's name, then "V" and the version.
    setWindowTitle(QStringLiteral("Velotune - V") + AppVersion());
    setWindowIcon(AppIcon());
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    createStatusBar();
    // Created after the status bar, so the idle label holds index 0 for the insert below. Created
    // before the menus and the drop settings, which reach into the view.
    view_ = new MainView(store, link, prompts, this);
    setCentralWidget(view_);
    connect(view_, &MainView::statusMessage, this, &MainWindow::showStatusMessage);
    connect(view_, &MainView::aboutRequested, this, &MainWindow::showAbout);
    connect(view_, &MainView::helpRequested, this, &MainWindow::showHelp);
    // The same path as the close button and the ending signals: every window
    // closes, the dialogs first, and the session lets go of its port.
    connect(view_, &MainView::exitRequested, this, [] { QApplication::closeAllWindows(); });
    // Left of the key-state panes (index 0 is the idle text), and like them
    // never hidden by a message.
    statusFields_ = new StatusFields(store, link, *view_, statusBar());
    // Index 1 places the fields after the idle label and before the key panes.
    statusBar()->insertPermanentWidget(1, statusFields_);
    createMenus();
    addPageKeys();
    new WindowUndoKeys(this);
    // Drops are accepted on the window as a whole; dragEnterEvent() and dropEvent() then filter
    // them.
    setAcceptDrops(true);
    // A file dropped onto a value box is a file for the window, not a path
    // to type into the box.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setAcceptDrops(false);
    resize(kMinimumWidth, kMinimumHeight);
}

void MainWindow::rememberState() {
    // The flag is set before restoring so that closeEvent() also saves. A window that never calls
    // this neither restores nor saves its state.
    rememberState_ = true;
    RestoreWindowState(*this);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (rememberState_) SaveWindowState(*this);
    QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // The drag is accepted only when it carries exactly one local file; any other drag is left
    // unaccepted.
    if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    // The drop's data is read again here and checked as before.
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    // After the drop has ended: the import's message box must not run
    // inside the drag and drop's own event loop.
    QTimer::singleShot(0, view_, [view = view_, path] { view->openFile(path); });
}

void MainWindow::fillRecentFiles(QMenu* menu) {
    // The menu is rebuilt from recent::Files() each time it opens, so it shows the current list.
    menu->clear();
    for (const QString& path : recent::Files()) {
        QAction* item = menu->addAction(path);
        item->setStatusTip(QStringLiteral("Opens ") + path);
        connect(item, &QAction::triggered, this, [this, path] { openRecentFile(path); });
    }
    // An empty list shows one disabled (none) entry instead of an empty submenu.
    if (menu->isEmpty()) menu->addAction(QStringLiteral("(none)"))->setEnabled(false);
}

void MainWindow::openRecentFile(const QString& path) {
    // A path that has vanished since it was listed is removed from the list and reported, not
    // handed to the view.
    if (!QFileInfo::exists(path)) {
        recent::Remove(path);
        statusBar()->showMessage(
            QStringLiteral("%1 is no longer there; removed from the recent files.").arg(path));
        return;
    }
    view_->openFile(path);
}

void MainWindow::addPageKeys() {
    // Ctrl+1, Ctrl+2, Ctrl+3: the three pages, as a click on their tab.
    for (int index = 0; index < kChannelCount; ++index) {
        // Each key is an action on the window itself, so it works wherever focus is inside the
        // window.
        auto* action = new QAction(this);
        action->setObjectName(QStringLiteral("page%1Key").arg(index + 1));
        // Key_1 + index: index 0 gives Ctrl+1 and index 2 gives Ctrl+3.
        action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + index)));
        connect(action, &QAction::triggered, this,
                [this, index] { view_->tabBar()->setCurrentIndex(index); });
        addAction(action);
    }
}

void MainWindow::createStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    // The idle text sits in the message pane; a message hides it while shown.
    auto* ready = new QLabel(QStringLiteral("Ready"), bar);
    ready->setObjectName(QStringLiteral("statusIdle"));
    bar->addWidget(ready, 1);
    // The key-state panes. Qt cannot read the lock keys' state portably, so
    // they show their names greyed, as an indicator that is off.
    const struct {
        const char* name;
        const char* text;
    } panes[] = {{"capsLockPane", "CAP"}, {"numLockPane", "NUM"}, {"scrollLockPane", "SCRL"}};
    for (const auto& pane : panes) {
        auto* label = new QLabel(QString::fromLatin1(pane.text), bar);
        label->setObjectName(QLatin1String(pane.name));
        label->setEnabled(false);
        label->setAlignment(Qt::AlignCenter);
        // Every pane gets the width of SCRL plus 12 pixels, so all three panes match.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        bar->addPermanentWidget(label);
    }
}

void MainWindow::showStatusMessage(const QString& text) {
    // An empty message clears the pane, so the idle Ready label shows again.
    if (text.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(text);
}

QMenu* MainWindow::addMenu(QMenu* parent, const QString& title) {
    QMenu* menu = parent ? parent->addMenu(title) : menuBar()->addMenu(title);
    // Every menu made through this method updates its items from the view on each opening.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { updateMenu(menu); });
    return menu;
}

QAction* MainWindow::addCommand(QMenu* menu, const QString& text, Command command, bool checkable) {
    QAction* action = menu->addAction(text);
    // The object name is CommandName(command) followed by Action, so each item has a fixed name to
    // be found by.
    const std::string_view name = CommandName(command);
    const QLatin1String commandName(name.data(), static_cast<qsizetype>(name.size()));
    action->setObjectName(commandName + QStringLiteral("Action"));
    // Stored as an int and read back by CommandOf().
    action->setProperty(kCommandProperty, static_cast<int>(command));
    action->setCheckable(checkable);
    // The tip shows in the status bar while the item is highlighted.
    action->setStatusTip(StatusTipOf(command));
    connect(action, &QAction::triggered, this, [this, command] { onCommandTriggered(command); });
    return action;
}

void MainWindow::createMenus() {
    menuBar()->setObjectName(QStringLiteral("menuBar"));

    QMenu* device = addMenu(nullptr, QStringLiteral("&Device"));
    addCommand(device, QStringLiteral("Connect"), Command::Connect, true);
    addCommand(device, QStringLiteral("Disconnect"), Command::Disconnect, true);
    addCommand(device, QStringLiteral("Port..."), Command::Port, false);
    device->addSeparator();
    addCommand(device, QStringLiteral("Exit"), Command::Exit, false)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* edit = addMenu(nullptr, QStringLiteral("&Edit"));
    QAction* undo = addCommand(edit, QStringLiteral("Undo"), Command::Undo, false);
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = addCommand(edit, QStringLiteral("Redo"), Command::Redo, false);
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // The items name the step they would undo or redo.
    QUndoStack& steps = view_->history().stack();
    connect(&steps, &QUndoStack::undoTextChanged, undo, [undo](const QString& text) {
        // An empty text leaves the bare word; otherwise the item reads Undo followed by the step's
        // text, and Redo works the same way below.
        undo->setText(text.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + text);
    });
    connect(&steps, &QUndoStack::redoTextChanged, redo, [redo](const QString& text) {
        redo->setText(text.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + text);
    });
    // The shortcuts work only while their item is enabled: keep that current,
    // not just when the menu opens.
    const auto refresh = [this, undo, redo] {
        undo->setEnabled(view_->commandEnabled(Command::Undo));
        redo->setEnabled(view_->commandEnabled(Command::Redo));
    };
    // The index changes on every push, undo and redo, and a finished sequence can change what the
    // view allows; both refresh the two items.
    connect(&steps, &QUndoStack::indexChanged, this, refresh);
    connect(view_, &MainView::sequenceFinished, this, refresh);
    // Called once now, so the shortcuts start correct before any signal arrives.
    refresh();

    QMenu* control = addMenu(nullptr, QStringLiteral("&Control"));
    QMenu* saveTo = addMenu(control, QStringLiteral("Save To"));
    // Submenu entries carry no command, so their tips are set here by hand.
    saveTo->menuAction()->setStatusTip(
        QStringLiteral("Copies the pages' settings into one of the four modes"));
    // kModeCount checkable items each, for Save To and for Recall.
    for (int k = 0; k < kModeCount; ++k)
        addCommand(saveTo, QString::fromLatin1(kModeNames[k]), command::SaveTo(k), true);
    QMenu* recall = addMenu(control, QStringLiteral("Recall"));
    recall->menuAction()->setStatusTip(QStringLiteral("Loads one of the four modes into the pages"));
    for (int k = 0; k < kModeCount; ++k)
        addCommand(recall, QString::fromLatin1(kModeNames[k]), command::Recall(k), true);
    QAction* exportItem = addCommand(control, QStringLiteral("Export"), Command::Export, false);
    exportItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    QAction* importItem = addCommand(control, QStringLiteral("Import"), Command::Import, false);
    importItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // A menu opened while a transfer ran disables Import; its key works again
    // once the transfer is over.
    connect(view_, &MainView::sequenceFinished, importItem,
            [this, importItem] { importItem->setEnabled(view_->commandEnabled(Command::Import)); });
    addCommand(control, QStringLiteral("Download"), Command::Download, false);
    addCommand(control, QStringLiteral("Upload"), Command::Upload, false);
    addCommand(control, QStringLiteral("Import EQ..."), Command::ImportEq, false);
    addCommand(control, QStringLiteral("Measure..."), Command::Measure, false);
    addCommand(control, QStringLiteral("Fit EQ to Measurement..."), Command::FitEq, false);
    addCommand(control, QStringLiteral("Tune by Measurement..."), Command::Tune, false);
    addCommand(control, QStringLiteral("Export EQ..."), Command::ExportEq, false);
    addCommand(control, QStringLiteral("Save Response..."), Command::SaveResponse, false);
    addCommand(control, QStringLiteral("Verify"), Command::Verify, false);
    control->addSeparator();
    // Made with control->addMenu() and not addMenu(), so it gets no updateMenu() hook. Its entries
    // carry no command, and fillRecentFiles() refills it on each opening.
    QMenu* recentFiles = control->addMenu(QStringLiteral("Recent Files"));
    recentFiles->setObjectName(QStringLiteral("recentFilesMenu"));
    recentFiles->menuAction()->setStatusTip(QStringLiteral("Opens a preset or EQ file used lately"));
    connect(recentFiles, &QMenu::aboutToShow, this, [this, recentFiles] { fillRecentFiles(recentFiles); });

    QMenu* help = addMenu(nullptr, QStringLiteral("&Help"));
    addCommand(help, QStringLiteral("&About Velotune..."), Command::About, false);
    // HelpContents is the platform's standard help key.
    addCommand(help, QStringLiteral("Velotune Help"), Command::Help, false)
        ->setShortcut(QKeySequence::HelpContents);
}

QAction* MainWindow::commandAction(Command command) const {
    // Searches all descendant actions, menus included, and returns the first whose command
    // matches; actions without a command never match.
    for (QAction* action : findChildren<QAction*>()) {
        if (CommandOf(action) == command) return action;
    }
    return nullptr;
}

void MainWindow::updateMenu(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        const std::optional<Command> command = CommandOf(action);
        // Items without a command, such as the Save To and Recall entries, are left as they are.
        if (!command) continue;
        action->setEnabled(view_->commandEnabled(*command));
        if (action->isCheckable()) action->setChecked(view_->commandChecked(*command));
    }
}

// Every command, About, Help and Exit included, goes to the view.
void MainWindow::onCommandTriggered(Command command) { view_->onCommand(command); }

void MainWindow::showHelp() {
    const QString path = HelpFilePath();
    // Either failure ends in a status bar message: no README was found, or no viewer opened it.
    if (path.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        statusBar()->showMessage(path.isEmpty() ? QStringLiteral("The help, README.md, is not installed.")
                                                : QStringLiteral("No viewer opened %1").arg(path));
    }
}

void MainWindow::showAbout() {
    AboutDialog about(this);
    // exec() is modal; the dialog lives on the stack and is destroyed when exec() returns.
    about.exec();
}

}  // namespace velotune
