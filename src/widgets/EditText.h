#pragma once
// Texts the program puts into its number edits.
//
// Thread contract: window thread only, like the widgets.

#include <QLineEdit>
#include <QString>

namespace velotune {

// Shows `text` from its first character. setText leaves the cursor at the
// end, and an edit scrolls to keep its cursor in view, so a text wider than
// its narrow edit would lose its leading digits (12000.0 showing as 2000.0).
inline void ShowFromStart(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    edit->setCursorPosition(0);
}

}  // namespace velotune
