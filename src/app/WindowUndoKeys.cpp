/*
 * Filters ShortcutOverride on each line edit found at construction. For an undo or redo key on an
 * unmodified edit, it ignores the event and consumes it, so the edit does not claim the key and
 * the window's shortcut fires instead.
 */
#include "app/WindowUndoKeys.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace velotune {

WindowUndoKeys::WindowUndoKeys(QWidget* window) : QObject(window) {
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) edit->installEventFilter(this);
}

bool WindowUndoKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto* edit = qobject_cast<QLineEdit*>(watched);
    const bool undoKey = key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
                         (key->modifiers() == Qt::ControlModifier && key->key() == Qt::Key_Y);
    if (!undoKey || edit == nullptr || edit->isModified()) return false;
    // Not overridden: the key goes on to the window's Undo or Redo item.
    event->ignore();
    return true;
}

}  // namespace velotune
