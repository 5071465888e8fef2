#pragma once
// The main window: title, minimum size, the menu, the status bar, and the
// main control view as its central widget.
//
// Thread contract: window thread only.

#include <QMainWindow>

#include "link/Link.h"
#include "model/ParameterStore.h"

class QLabel;
class QMenu;

namespace velotune {

class CVelotuneDoc;
class CVelotuneView;
class StatusFields;
class UserPrompts;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 1265;
    static constexpr int kMinimumHeight = 740;

    CMainFrame(const CVelotuneDoc& doc, ParameterStore& store, link::Link& link,
               UserPrompts& prompts, QWidget* parent = nullptr);

    CVelotuneView* view() const { return view_; }
    StatusFields* statusFields() const { return statusFields_; }
    // The menu action of a command id (see CommandIds.h), or null.
    QAction* commandAction(int commandId) const;
    // Check marks and availability of every item of `menu`, as the menu
    // shows them when it opens.
    void updateMenu(QMenu* menu);
    void showAbout();

private:
    void createMenus();
    void createStatusBar();
    QMenu* addMenu(QMenu* parent, const QString& title);
    QAction* addCommand(QMenu* menu, const QString& text, int commandId, bool checkable);
    void onCommandTriggered(int commandId);
    void showStatusMessage(const QString& text);

    CVelotuneView* view_ = nullptr;
    StatusFields* statusFields_ = nullptr;
};

}  // namespace velotune
