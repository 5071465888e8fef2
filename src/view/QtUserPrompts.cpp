/*
 * Implements UserPrompts with modal Qt message boxes and file dialogs parented to owner_. Each
 * method blocks in exec or in the static dialog call until the user answers. A cancelled file
 * dialog comes back as std::nullopt. showReport puts long text in a read-only text box beside an
 * icon instead of a message box.
 */
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

#include "view/UserPrompts.h"

namespace velotune {

void QtUserPrompts::message(const QString& caption, const QString& text, PromptIcon icon) {
    // Warning maps to the warning icon; any other PromptIcon shows as information.
    QMessageBox box(icon == PromptIcon::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    caption, text, QMessageBox::Ok, owner_);
    box.exec();
}

std::optional<QString> QtUserPrompts::chooseExportPath(const QString& title, const QString& filter,
                                                       const QString& initialName) {
    // initialName is where the save dialog starts; an empty result means the user cancelled.
    const QString path = QFileDialog::getSaveFileName(owner_, title, initialName, filter);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> QtUserPrompts::chooseImportPath(const QString& title, const QString& filter) {
    const QString path = QFileDialog::getOpenFileName(owner_, title, QString(), filter);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

bool QtUserPrompts::confirmReplace(const QString& path) {
    const auto answer = QMessageBox::question(
        owner_, QStringLiteral("Velotune"),
        QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(path),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void QtUserPrompts::showReport(const QString& caption, const QString& text, PromptIcon icon) {
    QDialog box(owner_);
    box.setWindowTitle(caption);
    auto* iconLabel = new QLabel(&box);
    // The icon takes the style's message-box icon size, matching what QMessageBox shows.
    const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    iconLabel->setPixmap(box.style()
                             ->standardIcon(icon == PromptIcon::Warning ? QStyle::SP_MessageBoxWarning
                                                                        : QStyle::SP_MessageBoxInformation)
                             .pixmap(size, size));
    iconLabel->setAlignment(Qt::AlignTop);
    auto* view = new QPlainTextEdit(text, &box);
    view->setReadOnly(true);
    // No wrapping and a fixed-width font keep the report's columns aligned; long lines scroll
    // sideways.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setMinimumSize(640, 240);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addWidget(iconLabel);
    // Stretch 1 gives the text view all the spare width, while the icon keeps its own size.
    row->addWidget(view, 1);
    auto* layout = new QVBoxLayout(&box);
    layout->addLayout(row);
    layout->addWidget(buttons);
    box.exec();
}

}  // namespace velotune
