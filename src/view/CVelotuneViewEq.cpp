// The main view's equaliser and response commands: Import EQ, Export EQ and
// Save Response, all on the channel whose page is on show.

#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <memory>

#include "eq/ChannelEq.h"
#include "eq/EqExport.h"
#include "eq/EqFile.h"
#include "eq/EqImport.h"
#include "graph/math/ChannelResponse.h"
#include "graph/math/ResponseCsv.h"
#include "graph/view/ResponseGraph.h"
#include "pages/ChannelPage.h"
#include "view/CVelotuneView.h"
#include "view/EditHistory.h"
#include "view/UserPrompts.h"

namespace velotune {

namespace {

const QString kAppTitle = QStringLiteral("Velotune");
const QString kEqFilter = QStringLiteral("EQ text(*.txt);;All files(*)");

// The channel's name comes from its ChannelEqOf entry, read as Latin-1 text, and begins the
// default file names below.
QString ChannelName(ChannelId channel) {
    const std::string_view name = eq::ChannelEqOf(channel).name;
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// The file is replaced in one step, or left as it was.
bool SaveBytes(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes to a temporary file and only commit replaces the target, so a failed open
    // or a short write leaves the old file as it was.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

void CVelotuneView::applyEqWrites(const std::vector<eq::CellWrite>& writes) {
    // There is one flag per channel, so each page is reloaded once, however many of its cells
    // changed.
    std::array<bool, kChannelCount> changed{};
    bool levels = false;
    for (const eq::CellWrite& w : writes) {
        store_.editCell(w.cell, w.value);
        // Any write to a cell numbered at or below cell::kBassLevel resyncs all three sliders from
        // their cells.
        levels = levels || w.cell <= cell::kBassLevel;
        // Cells with no equaliser channel change no page.
        if (const std::optional<ChannelId> channel = eq::EqChannelOfCell(w.cell)) {
            changed[static_cast<std::size_t>(*channel)] = true;
        }
    }
    if (levels) setSlidersFromCells();
    for (int c = 0; c < kChannelCount; ++c) {
        if (changed[static_cast<std::size_t>(c)]) postReload(static_cast<ChannelId>(c));
    }
}

void CVelotuneView::importEq() {
    // The channel is fixed before the file dialog opens, so the import goes to the page that was
    // on show when the command was given.
    const ChannelId channel = store_.activeChannel();
    const std::optional<QString> chosen = prompts_.chooseImportPath(QStringLiteral("Import EQ"), kEqFilter);
    if (!chosen) return;
    const std::string path = chosen->toStdString();
    const eq::EqFileRead file = eq::ReadEqFile(path);
    if (file.status != eq::EqFileStatus::Ok) {
        prompts_.message(kAppTitle, QString::fromStdString(eq::EqFileError(file.status, path)), PromptIcon::Warning);
        return;
    }
    // The text is parsed and mapped onto the channel's cells; the report below is shown for usable
    // and unusable imports alike.
    const eq::EqImport import = eq::MapEqToChannel(eq::ParseEqText(file.text), channel);
    if (import.usable()) {
        // The step object lives only around applyEqWrites, so all of the import's cell writes form
        // one undo step.
        EditStep step(history_, this, QStringLiteral("Import EQ"));
        applyEqWrites(import.writes);
    }
    prompts_.showReport(QStringLiteral("Import EQ"), QString::fromStdString(eq::ReportText(import)),
                        import.usable() ? PromptIcon::Information : PromptIcon::Warning);
}

void CVelotuneView::exportEq() {
    const ChannelId channel = store_.activeChannel();
    const std::optional<QString> chosen = prompts_.chooseExportPath(
        QStringLiteral("Export EQ"), kEqFilter, ChannelName(channel) + QStringLiteral(" EQ.txt"));
    if (!chosen) return;
    // The exported text is built from the working values, so unsaved edits are included.
    const std::string text = eq::ExportEqText(store_.working.values(), channel);
    if (!SaveBytes(*chosen, QByteArray::fromStdString(text))) {
        prompts_.message(kAppTitle, QStringLiteral("Cannot write %1").arg(*chosen), PromptIcon::Warning);
        return;
    }
    prompts_.message(kAppTitle, QStringLiteral("EQ exported to %1").arg(*chosen));
}

void CVelotuneView::saveResponse() {
    const ChannelId channel = store_.activeChannel();
    const std::optional<QString> chosen = prompts_.chooseExportPath(
        QStringLiteral("Save Response"), QStringLiteral("PNG picture(*.png);;CSV table(*.csv)"),
        ChannelName(channel) + QStringLiteral(" response.png"));
    if (!chosen) return;
    // The suffix is compared in lower case, so a name ending in .PNG also saves a picture.
    const QString suffix = QFileInfo(*chosen).suffix().toLower();
    QByteArray bytes;
    if (suffix == QLatin1String("png")) {
        // The picture is what the page's response graph renders, while the CSV below is computed
        // afresh from the working values.
        const QImage picture = page(channel)->graph()->renderPicture();
        QSaveFile file(*chosen);
        // Each successful save returns at once; every failure falls through to the single Cannot
        // write message.
        if (file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit()) return;
    } else if (suffix == QLatin1String("csv")) {
        const auto response = std::make_unique<ChannelResponse>();
        ComputeChannelResponse(store_.working.values(), channel, *response);
        if (SaveBytes(*chosen, QByteArray::fromStdString(ResponseCsv(*response)))) return;
    } else {
        // Example: response.txt matches neither suffix, so nothing is written and the user is
        // asked for .png or .csv.
        prompts_.message(kAppTitle, QStringLiteral("Choose a file name ending in .png or .csv"), PromptIcon::Warning);
        return;
    }
    prompts_.message(kAppTitle, QStringLiteral("Cannot write %1").arg(*chosen), PromptIcon::Warning);
}

}  // namespace velotune
