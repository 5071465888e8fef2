// The main view's mode commands: Save To, Recall, and the preset file
// (Export, Import) that keeps the four stored modes.

#include <QDir>
#include <QFileInfo>

#include "model/CellNames.h"
#include "model/PresetFile.h"
#include "view/LevelSliders.h"
#include "view/MainView.h"
#include "view/RecentFiles.h"
#include "widgets/EditHistory.h"
#include "widgets/UserPrompts.h"

namespace velotune {

namespace {

const QString kAppTitle = QStringLiteral("Velotune");

}  // namespace

void MainView::saveTo(Command command) {
    // The command must be a Save To command, since the optional mode index is used without a
    // check.
    const int k = *command::SaveToMode(command);
    // Afterwards only mode k is marked; with k = 2 the marks read false, false, true, false, and
    // so on.
    for (int m = 0; m < kModeCount; ++m) savedModeMarks_[m] = m == k;
    store_.saveWorkingToMode(k);
    // workingOrigin_ records which mode the working set now matches.
    workingOrigin_ = k;
}

void MainView::recall(Command command) {
    const int k = *command::RecallMode(command);
    EditStep step(history_, this, QStringLiteral("Recall ") + QLatin1String(kModeNames[k]), true);
    store_.recallMode(k);
    workingOrigin_ = k;
    // The store is recalled before the sliders re-read the cells; only then is the device told to
    // recall and the page reloaded.
    levels_->setFromCells();
    device_->recall(k);
    postReload(store_.activeChannel());
}

void MainView::exportPresets(Command) {
    // The dialog starts in the folder last used.
    const QString folder = recent::LastFolder();
    const QString initialName = QStringLiteral("MySelf.vtp");
    const std::optional<QString> chosen = prompts_.chooseExportPath(
        QStringLiteral("Save file"), QStringLiteral("vtp file(*.vtp);;All files(*)"),
        folder.isEmpty() ? initialName : QDir(folder).filePath(initialName));
    const std::optional<std::string> path =
        chosen ? WithPresetExtension(chosen->toStdString()) : std::nullopt;
    if (!path) {
        prompts_.message(kAppTitle, QStringLiteral("Select Path Error!"), PromptIcon::Warning);
        return;
    }
    // The save dialog asked about the name the user typed; a name that got
    // the extension appended may hit another file, which is asked about here.
    const QString target = QString::fromStdString(*path);
    // The extra question is asked only when the extension changed the name and that file exists;
    // declining it stops the export.
    if (target != *chosen && QFileInfo::exists(target) && !prompts_.confirmReplace(target)) {
        prompts_.message(kAppTitle, QStringLiteral("Select Path Error!"), PromptIcon::Warning);
        return;
    }
    // The path is added to the recent list only after a successful write.
    if (WritePresetFile(*path, store_.bankValues())) {
        recent::Add(target);
        prompts_.message(kAppTitle, QStringLiteral("Export success"));
    } else
        prompts_.message(kAppTitle, QStringLiteral("Export file error"), PromptIcon::Warning);
}

void MainView::importPresets(Command) {
    const std::optional<QString> chosen = prompts_.chooseImportPath(
        QStringLiteral("Select File"), QStringLiteral("vtp File(*.vtp);;All File(*)"));
    if (!chosen) {
        // Unlike the other commands, cancelling this dialog shows an error message.
        prompts_.message(kAppTitle, QStringLiteral("Import file error!"), PromptIcon::Warning);
        return;
    }
    importPresetFile(*chosen);
}

void MainView::importPresetFile(const QString& path) {
    const PresetReadResult read = ReadPresetFile(path.toStdString());
    switch (read.status) {
    case PresetReadStatus::CannotOpen:
        prompts_.message(kAppTitle, QStringLiteral("Import Error"), PromptIcon::Warning);
        return;
    case PresetReadStatus::BadFile:
        prompts_.message(kAppTitle, QStringLiteral("File Error!!"), PromptIcon::Warning);
        return;
    case PresetReadStatus::Ok: break;
    }
    // The EditStep opens only after a good read, so a failed import leaves no undo step.
    EditStep step(history_, this, QStringLiteral("Import"), true);
    recent::Add(path);
    store_.setBankValues(read.modes);
    store_.takeImportedMode1();
    // After an import the working set is treated as coming from the first mode, in step with
    // takeImportedMode1.
    workingOrigin_ = 0;
    levels_->setFromCells();
    postReload(store_.activeChannel());
    prompts_.message(kAppTitle, QStringLiteral("Import Success!"));
}

void MainView::openFile(const QString& path) {
    // Opening a file obeys the Import command's enabled state; a .vtp suffix in any case ("a.VTP")
    // imports presets, and every other name goes to Import EQ.
    if (!commandEnabled(Command::Import)) return;
    if (QFileInfo(path).suffix().compare(QLatin1String("vtp"), Qt::CaseInsensitive) == 0)
        importPresetFile(path);
    else
        importEqFile(path);
}

}  // namespace velotune
