#pragma once
// The box of a report of several lines (what an EQ import did with each line
// of its file): an icon, the text to read, select and copy, and OK. A line
// wider than the box wraps, so its end is never beyond the right edge.
//
// Thread contract: window thread only.

#include <QDialog>

#include "widgets/UserPrompts.h"

class QPlainTextEdit;

namespace velotune {

class ReportBox : public QDialog {
    Q_OBJECT

public:
    ReportBox(QWidget* owner, const QString& caption, const QString& text, PromptIcon icon);

    QPlainTextEdit* textView() const { return view_; }

private:
    QPlainTextEdit* view_;
};

}  // namespace velotune
