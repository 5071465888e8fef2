/*
 * Builds the report dialog: the style's message-box icon, at the style's icon size and
 * top-aligned, sits beside a read-only text view in the fixed-pitch font that takes all spare
 * width, with one OK button below that accepts.
 */
#include "widgets/ReportBox.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextOption>
#include <QVBoxLayout>

namespace velotune {

ReportBox::ReportBox(QWidget* owner, const QString& caption, const QString& text, PromptIcon icon)
    : QDialog(owner), view_(new QPlainTextEdit(text, this)) {
    setWindowTitle(caption);
    auto* iconLabel = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    iconLabel->setPixmap(style()
                             ->standardIcon(icon == PromptIcon::Warning ? QStyle::SP_MessageBoxWarning
                                                                        : QStyle::SP_MessageBoxInformation)
                             .pixmap(size, size));
    iconLabel->setAlignment(Qt::AlignTop);
    view_->setReadOnly(true);
    // Lines wrap at the view's width, and with the horizontal scroll bar always off no line can be
    // scrolled past the right edge.
    view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A line of noise has no spaces to wrap at.
    view_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Wide enough for the usual report line, filter and reason, unwrapped.
    const int columns = 110;
    // The minimum width is 110 widths of '0' in the fixed font; at 8 pixels per digit that is 880
    // pixels, with a minimum height of 240 pixels.
    view_->setMinimumSize(view_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * columns, 240);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(iconLabel);
    // Stretch 1 gives the text view all the extra width when the box is resized, and the icon
    // keeps its own size.
    row->addWidget(view_, 1);
    // Giving the dialog as parent makes this the dialog's layout.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

}  // namespace velotune
