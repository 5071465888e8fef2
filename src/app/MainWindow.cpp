#include "app/MainWindow.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QKeySequence>
#include <QStatusBar>
#include <QUndoStack>

#include "app/AppIcon.h"
#include "app/AboutDialog.h"
#include "app/StatusFields.h"
#include "model/CellNames.h"
#include "view/MainView.h"
#include "view/Command.h"
#include "widgets/EditHistory.h"

namespace velotune {

namespace {

// Each menu action carries its command, so that a menu can be refreshed item by item.
const char* const kCommandProperty = "command";

std::optional<Command> CommandOf(const QAction* action) {
    const QVariant value = action->property(kCommandProperty);
    if (!value.isValid()) return std::nullopt;
    return static_cast<Command>(value.toInt());
}

}  // namespace

MainWindow::MainWindow(ParameterStore& store, link::Link& link, UserPrompts& prompts, QWidget* parent)
    : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Velotune - V1.6"));
    setWindowIcon(AppIcon());
    setMinimumSize(kMinimumWidth, kMinimumHeight);

    createStatusBar();
    view_ = new MainView(store, link, prompts, this);
    setCentralWidget(view_);
    connect(view_, &MainView::statusMessage, this, &MainWindow::showStatusMessage);
    connect(view_, &MainView::aboutRequested, this, &MainWindow::showAbout);
    // Left of the key-state panes (index 0 is the idle text), and like them
    // never hidden by a message.
    statusFields_ = new StatusFields(store, link, *view_, statusBar());
    statusBar()->insertPermanentWidget(1, statusFields_);
    createMenus();
    resize(kMinimumWidth, kMinimumHeight);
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
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("SCRL")) + 12);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        bar->addPermanentWidget(label);
    }
}

void MainWindow::showStatusMessage(const QString& text) {
    if (text.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(text);
}

QMenu* MainWindow::addMenu(QMenu* parent, const QString& title) {
    QMenu* menu = parent ? parent->addMenu(title) : menuBar()->addMenu(title);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { updateMenu(menu); });
    return menu;
}

QAction* MainWindow::addCommand(QMenu* menu, const QString& text, Command command, bool checkable) {
    QAction* action = menu->addAction(text);
    const std::string_view name = CommandName(command);
    const QLatin1String commandName(name.data(), static_cast<qsizetype>(name.size()));
    action->setObjectName(commandName + QStringLiteral("Action"));
    action->setProperty(kCommandProperty, static_cast<int>(command));
    action->setCheckable(checkable);
    connect(action, &QAction::triggered, this, [this, command] { onCommandTriggered(command); });
    return action;
}

void MainWindow::createMenus() {
    menuBar()->setObjectName(QStringLiteral("menuBar"));

    QMenu* device = addMenu(nullptr, QStringLiteral("&Device"));
    addCommand(device, QStringLiteral("Connect"), Command::Connect, true);
    addCommand(device, QStringLiteral("Disconnect"), Command::Disconnect, true);
    addCommand(device, QStringLiteral("Port..."), Command::Port, false);

    QMenu* edit = addMenu(nullptr, QStringLiteral("&Edit"));
    QAction* undo = addCommand(edit, QStringLiteral("Undo"), Command::Undo, false);
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = addCommand(edit, QStringLiteral("Redo"), Command::Redo, false);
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
        undo->setEnabled(view_->commandEnabled(Command::Undo));
        redo->setEnabled(view_->commandEnabled(Command::Redo));
    };
    connect(&steps, &QUndoStack::indexChanged, this, refresh);
    connect(view_, &MainView::sequenceFinished, this, refresh);
    refresh();

    QMenu* control = addMenu(nullptr, QStringLiteral("&Control"));
    QMenu* saveTo = addMenu(control, QStringLiteral("Save To"));
    for (int k = 0; k < kModeCount; ++k)
        addCommand(saveTo, QString::fromLatin1(kModeNames[k]), command::SaveTo(k), true);
    QMenu* recall = addMenu(control, QStringLiteral("Recall"));
    for (int k = 0; k < kModeCount; ++k)
        addCommand(recall, QString::fromLatin1(kModeNames[k]), command::Recall(k), true);
    addCommand(control, QStringLiteral("Export"), Command::Export, false);
    addCommand(control, QStringLiteral("Import"), Command::Import, false);
    addCommand(control, QStringLiteral("Download"), Command::Download, false);
    addCommand(control, QStringLiteral("Upload"), Command::Upload, false);
    addCommand(control, QStringLiteral("Import EQ..."), Command::ImportEq, false);
    addCommand(control, QStringLiteral("Fit EQ to Measurement..."), Command::FitEq, false);
    addCommand(control, QStringLiteral("Export EQ..."), Command::ExportEq, false);
    addCommand(control, QStringLiteral("Save Response..."), Command::SaveResponse, false);
    addCommand(control, QStringLiteral("Verify"), Command::Verify, false);

    QMenu* help = addMenu(nullptr, QStringLiteral("&Help"));
    addCommand(help, QStringLiteral("&About Velotune..."), Command::About, false);
}

QAction* MainWindow::commandAction(Command command) const {
    for (QAction* action : findChildren<QAction*>()) {
        if (CommandOf(action) == command) return action;
    }
    return nullptr;
}

void MainWindow::updateMenu(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        const std::optional<Command> command = CommandOf(action);
        if (!command) continue;
        action->setEnabled(view_->commandEnabled(*command));
        if (action->isCheckable()) action->setChecked(view_->commandChecked(*command));
    }
}

void MainWindow::onCommandTriggered(Command command) {
    view_->onCommand(command);
}

void MainWindow::showAbout() {
    AboutDialog about(this);
    about.exec();
}

}  // namespace velotune
