/*
 * Builds the main window around the control view: a status bar with an idle pane, status fields
 * and three greyed key panes, and Device, Edit, Control and Help menus. Each menu item carries a
 * numeric command id. A triggered item passes its id to the view, except About, which the frame
 * shows itself. Each time a menu opens, it asks the view which items are enabled and checked. Undo
 * and Redo are refreshed as the history changes, so their shortcuts follow the view's state. The
 * view must exist before the menus, which read its history and command state.
 */
#include "app/CMainFrame.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QKeySequence>
#include <QStatusBar>
#include <QUndoStack>

#include "app/AppIcon.h"
#include "app/CAboutDlg.h"
#include "app/CVelotuneDoc.h"
#include "app/StatusFields.h"
#include "model/CellNames.h"
#include "view/CVelotuneView.h"
#include "view/CommandIds.h"
#include "widgets/EditHistory.h"

namespace velotune {

namespace {

// Property name under which every command action stores its id; commandAction() and updateMenu()
// read it back.
const char* const kCommandIdProperty = "commandId";

}  // namespace

CMainFrame::CMainFrame(const CVelotuneDoc& doc, ParameterStore& store, link::Link& link,
                       UserPrompts& prompts, QWidget* parent)
    : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainFrame"));
    // Document title first, then the frame's own title.
    setWindowTitle(doc.title() + QStringLiteral(" - V1.6"));
    setWindowIcon(AppIcon());
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    // The status bar comes first, so the idle label holds index 0, which the insert below relies
    // on.
    createStatusBar();
    view_ = new CVelotuneView(store, link, prompts, this);
    setCentralWidget(view_);
    connect(view_, &CVelotuneView::statusMessage, this, &CMainFrame::showStatusMessage);
    // Left of the key-state panes (index 0 is the idle text), and like them
    // never hidden by a message.
    statusFields_ = new StatusFields(store, link, *view_, statusBar());
    // Index 1 places the fields after the idle label and before the key panes that
    // createStatusBar() added.
    statusBar()->insertPermanentWidget(1, statusFields_);
    // The menus come after the view because createMenus() reads the view's history and command
    // state.
    createMenus();
    resize(kMinimumWidth, kMinimumHeight);
}

void CMainFrame::createStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar59393"));
    bar->setProperty("controlId", 59393);
    // The idle text sits in the message pane; a message hides it while shown.
    auto* ready = new QLabel(QStringLiteral("Ready"), bar);
    ready->setObjectName(QStringLiteral("statusIdle"));
    bar->addWidget(ready, 1);
    // The key-state panes. Qt cannot read the lock keys' state portably, so
    // they show their names greyed, as an indicator that is off.
    const struct {
        int id;
        const char* text;
    } panes[] = {{59137, "CAP"}, {59138, "NUM"}, {59139, "SCRL"}};
    for (const auto& pane : panes) {
        auto* label = new QLabel(QString::fromLatin1(pane.text), bar);
        label->setObjectName(QStringLiteral("indicator%1").arg(pane.id));
        label->setProperty("controlId", pane.id);
        label->setEnabled(false);
        label->setAlignment(Qt::AlignCenter);
        // Every pane gets the width of SCRL plus 12 pixels, so all three panes are the same size.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        bar->addPermanentWidget(label);
    }
}

void CMainFrame::showStatusMessage(const QString& text) {
    // Clearing the message lets the idle Ready label show again.
    if (text.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(text);
}

QMenu* CMainFrame::addMenu(QMenu* parent, const QString& title) {
    QMenu* menu = parent ? parent->addMenu(title) : menuBar()->addMenu(title);
    // Every menu built here refreshes its items from the view just before it opens, submenus
    // included.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { updateMenu(menu); });
    return menu;
}

QAction* CMainFrame::addCommand(QMenu* menu, const QString& text, int commandId, bool checkable) {
    QAction* action = menu->addAction(text);
    action->setObjectName(QStringLiteral("command%1").arg(commandId));
    // The id is stored on the action so that menus and commandAction() can map an action back to
    // its command.
    action->setProperty(kCommandIdProperty, commandId);
    action->setCheckable(checkable);
    // The id is captured by value, so each action sends its own command.
    connect(action, &QAction::triggered, this, [this, commandId] { onCommandTriggered(commandId); });
    return action;
}

void CMainFrame::createMenus() {
    menuBar()->setObjectName(QStringLiteral("menu128"));
    menuBar()->setProperty("controlId", 128);

    QMenu* device = addMenu(nullptr, QStringLiteral("&Device"));
    addCommand(device, QStringLiteral("Connect"), command::kConnect, true);
    addCommand(device, QStringLiteral("Disconnect"), command::kDisconnect, true);
    addCommand(device, QStringLiteral("Port..."), command::kPort, false);

    QMenu* edit = addMenu(nullptr, QStringLiteral("&Edit"));
    QAction* undo = addCommand(edit, QStringLiteral("Undo"), command::kUndo, false);
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = addCommand(edit, QStringLiteral("Redo"), command::kRedo, false);
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // The items name the step they would undo or redo.
    QUndoStack& steps = view_->history().stack();
    connect(&steps, &QUndoStack::undoTextChanged, undo, [undo](const QString& text) {
        undo->setText(text.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + text);
    });
    connect(&steps, &QUndoStack::redoTextChanged, redo, [redo](const QString& text) {
        redo->setText(text.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + text);
    });
    // The shortcuts work only while their item is enabled: keep that current,
    // not just when the menu opens.
    const auto refresh = [this, undo, redo] {
        // Enabled state comes from the view, the same source updateMenu() uses when a menu opens.
        undo->setEnabled(view_->commandEnabled(command::kUndo));
        redo->setEnabled(view_->commandEnabled(command::kRedo));
    };
    // The index changes on every push, undo and redo, and a finished sequence can change what the
    // view allows, so both refresh the two items.
    connect(&steps, &QUndoStack::indexChanged, this, refresh);
    connect(view_, &CVelotuneView::sequenceFinished, this, refresh);
    // Called once now, so the shortcuts start in the right state before any signal arrives.
    refresh();

    QMenu* control = addMenu(nullptr, QStringLiteral("&Control"));
    QMenu* saveTo = addMenu(control, QStringLiteral("Save To"));
    // Save To and Recall each get one checkable item per mode, with ids from command::SaveTo(k)
    // and command::Recall(k).
    for (int k = 0; k < kModeCount; ++k)
        addCommand(saveTo, QString::fromLatin1(kModeNames[k]), command::SaveTo(k), true);
    QMenu* recall = addMenu(control, QStringLiteral("Recall"));
    for (int k = 0; k < kModeCount; ++k)
        addCommand(recall, QString::fromLatin1(kModeNames[k]), command::Recall(k), true);
    addCommand(control, QStringLiteral("Export"), command::kExport, false);
    addCommand(control, QStringLiteral("Import"), command::kImport, false);
    addCommand(control, QStringLiteral("Download"), command::kDownload, false);
    addCommand(control, QStringLiteral("Upload"), command::kUpload, false);
    addCommand(control, QStringLiteral("Import EQ..."), command::kImportEq, false);
    addCommand(control, QStringLiteral("Fit EQ to Measurement..."), command::kFitEq, false);
    addCommand(control, QStringLiteral("Tune by Measurement..."), command::kTuneByMeasurement, false);
    addCommand(control, QStringLiteral("Export EQ..."), command::kExportEq, false);
    addCommand(control, QStringLiteral("Save Response..."), command::kSaveResponse, false);
    addCommand(control, QStringLiteral("Verify"), command::kVerify, false);

    QMenu* help = addMenu(nullptr, QStringLiteral("&Help"));
    addCommand(help, QStringLiteral("&About Velotune..."), command::kAbout, false);
}

QAction* CMainFrame::commandAction(int commandId) const {
    // findChildren searches recursively, so actions inside menus and submenus are found. The first
    // action with a matching id is returned.
    for (QAction* action : findChildren<QAction*>()) {
        if (action->property(kCommandIdProperty).toInt() == commandId) return action;
    }
    return nullptr;
}

void CMainFrame::updateMenu(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        const QVariant id = action->property(kCommandIdProperty);
        // Separators and submenu entries carry no id and are left as they are.
        if (!id.isValid()) continue;
        action->setEnabled(view_->commandEnabled(id.toInt()));
        // Check marks are set only on checkable items: Connect, Disconnect and the mode items.
        if (action->isCheckable()) action->setChecked(view_->commandChecked(id.toInt()));
    }
}

void CMainFrame::onCommandTriggered(int commandId) {
    // About is the only command the frame handles itself; every other id goes to the view.
    if (commandId == command::kAbout) {
        showAbout();
        return;
    }
    view_->onCommand(commandId);
}

void CMainFrame::showAbout() {
    CAboutDlg about(this);
    // exec() is modal and returns once OK or the close button ends the dialog, which is destroyed
    // with this scope.
    about.exec();
}

}  // namespace velotune
