#pragma once
// Ctrl+Z and Ctrl+Y (and the other undo and redo keys) undo and redo the
// window's last step even while a value box has the keyboard focus, which is
// the usual state right after typing a value and pressing Enter. A box keeps
// the keys for its own text undo only while its text is being edited, that
// is before Enter (or leaving it) commits the value.
//
// Thread contract: window thread only.

#include <QObject>

class QWidget;

namespace velotune {

class WindowUndoKeys : public QObject {
    Q_OBJECT
public:
    // Watches every line edit `window` holds now (the pages build theirs
    // with the window).
    explicit WindowUndoKeys(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace velotune
