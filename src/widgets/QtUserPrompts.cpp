/*
 * Shows each prompt as a modal Qt dialog with owner_ as parent, and waits for it to close before
 * returning. A cancelled file dialog, which returns an empty path, or a cancelled list choice
 * becomes std::nullopt. The replace question counts only an explicit Yes.
 */
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "widgets/ReportBox.h"
#include "widgets/UserPrompts.h"

namespace velotune {

void QtUserPrompts::message(const QString& caption, const QString& text, PromptIcon icon) {
    // Any icon other than Warning is shown as Information.
    QMessageBox box(icon == PromptIcon::Warning ? QMessageBox::Warning : QMessageBox::Information, caption,
                    text, QMessageBox::Ok, owner_);
    box.exec();
}

std::optional<QString> QtUserPrompts::chooseExportPath(const QString& title, const QString& filter,
                                                       const QString& initialName) {
    const QString path = QFileDialog::getSaveFileName(owner_, title, initialName, filter);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> QtUserPrompts::chooseExportPathAndType(const QString& title, const QString& filter,
                                                              const QString& initialName,
                                                              QString& chosenType) {
    // chosenType goes in as the filter to preselect and comes back as the filter the user picked;
    // the path is returned as typed, with no check of its suffix.
    const QString path = QFileDialog::getSaveFileName(owner_, title, initialName, filter, &chosenType);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> QtUserPrompts::chooseImportPath(const QString& title, const QString& filter) {
    // No starting directory is given, so the dialog chooses where to open.
    const QString path = QFileDialog::getOpenFileName(owner_, title, QString(), filter);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

bool QtUserPrompts::confirmReplace(const QString& path) {
    const auto answer =
        QMessageBox::question(owner_, QStringLiteral("Velotune"),
                              QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(path),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void QtUserPrompts::showReport(const QString& caption, const QString& text, PromptIcon icon) {
    // Reports of several lines go to a ReportBox, where the text can be selected and wraps.
    ReportBox box(owner_, caption, text, icon);
    box.exec();
}

std::optional<int> QtUserPrompts::chooseItem(const QString& title, const QString& label,
                                             const QStringList& items) {
    QInputDialog dialog(owner_);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setOption(QInputDialog::UseListViewForComboBoxItems);
    dialog.setComboBoxItems(items);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The index is found by matching the chosen text, so if items repeat the first match is
    // returned, and a text that is not among the items gives nullopt.
    const qsizetype index = items.indexOf(dialog.textValue());
    if (index < 0) return std::nullopt;
    return static_cast<int>(index);
}

}  // namespace velotune
