#pragma once
// The main window: title, minimum size, the menu, the status bar, and the
// main control view as its central widget.
//
// Thread contract: window thread only.

#include <QMainWindow>

#include "engine/Link.h"
#include "model/ParameterStore.h"
#include "view/Command.h"

class QLabel;
class QMenu;

namespace velotune {

class MainView;
class StatusFields;
class UserPrompts;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 1265;
    static constexpr int kMinimumHeight = 740;

    MainWindow(ParameterStore& store, engine::Link& link, UserPrompts& prompts, QWidget* parent = nullptr);

    MainView* view() const { return view_; }
    StatusFields* statusFields() const { return statusFields_; }
    // The menu action of a command, or null.
    QAction* commandAction(Command command) const;
    // Check marks and availability of every item of `menu`, as the menu
    // shows them when it opens.
    void updateMenu(QMenu* menu);
    void showAbout();
    // Help > "Velotune Help": the README in the desktop's viewer.
    void showHelp();
    // Keep the window's geometry and last page for the next run (on close)
    // and bring them back now; the program does, tests leave it off.
    void rememberState();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createMenus();
    void createStatusBar();
    void addPageKeys();
    // Control > "Recent Files", filled when it opens.
    void fillRecentFiles(QMenu* menu);
    void openRecentFile(const QString& path);
    QMenu* addMenu(QMenu* parent, const QString& title);
    QAction* addCommand(QMenu* menu, const QString& text, Command command, bool checkable);
    void onCommandTriggered(Command command);
    void showStatusMessage(const QString& text);

    MainView* view_ = nullptr;
    StatusFields* statusFields_ = nullptr;
    bool rememberState_ = false;
};

}  // namespace velotune
