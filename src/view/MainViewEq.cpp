// The main view's equaliser and response commands: Import EQ, Export EQ and
// Save Response, all on the channel whose page is on show.

#include <QFileInfo>

#include <memory>

#include "eq/EqExport.h"
#include "eq/EqFile.h"
#include "eq/EqImport.h"
#include "eq/PrintableText.h"
#include "fit/FitImport.h"
#include "graph/math/ChannelResponse.h"
#include "graph/math/ResponseCsv.h"
#include "graph/view/ChannelPlot.h"
#include "graph/view/PngFile.h"
#include "graph/view/ResponseGraph.h"
#include "model/AtomicFile.h"
#include "model/CellNames.h"
#include "model/ChannelLayout.h"
#include "pages/ChannelPage.h"
#include "view/LevelSliders.h"
#include "view/MainView.h"
#include "view/RecentFiles.h"
#include "widgets/EditHistory.h"
#include "widgets/UserPrompts.h"

namespace velotune {

namespace {

// Only MainViewEq's messages use this title; Save Response and the export messages show it as the
// window title.
const QString kAppTitle = QStringLiteral("Velotune");
// Import EQ and Export EQ both use this filter, so the two file dialogs offer the same choices.
const QString kEqFilter = QStringLiteral("EQ text(*.txt);;All files(*)");
// Save Response's two kinds of PNG: the page's graph as it is on screen, or
// a chart to share.
const QString kPagePicture = QStringLiteral("PNG picture(*.png)");
// Both PNG filters list the same pattern, so saveResponse tells them apart only by comparing the
// filter string the dialog reports with kPlot; changing either text changes which branch is taken.
const QString kPlot = QStringLiteral("PNG plot(*.png)");

// The name is decoded as Latin-1 with an explicit length, so it need not end in a null character;
// the result seeds the file names that Export EQ and Save Response suggest.
QString ChannelName(ChannelId channel) {
    const std::string_view name = ChannelLayoutOf(channel).name;
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// Of a file with sections for several channels, the one the user picks
// (nullopt: cancelled); the first of any other file.
std::optional<int> ChooseSection(UserPrompts& prompts, const eq::EqText& eq) {
    // A file with zero or one section returns 0 without asking, so even a file with no sections
    // goes on to the importer rather than being treated as cancelled.
    if (eq.sections.size() < 2) return 0;
    QStringList names;
    // Names are listed in the same order as eq.sections, so the index the prompt returns is used
    // directly as the section index.
    for (const eq::EqSection& s : eq.sections) names << QString::fromStdString(eq::PrintableText(s.name, 40));
    return prompts.chooseItem(QStringLiteral("Import EQ"),
                              QStringLiteral("The file has sections for several channels. Import which one?"),
                              names);
}

// "Velotune, Mode2(Club)": the working set belongs to the mode selected.
QString PlotTitle(std::uint8_t modeIndex) {
    // Every bank k whose ModeIndexOfBank equals modeIndex adds its name; if none matches, the
    // title stays plain "Velotune".
    QString title = QStringLiteral("Velotune");
    for (int k = 0; k < kModeCount; ++k) {
        if (modeIndex == ModeIndexOfBank(k))
            title += QStringLiteral(", ") + QString::fromLatin1(kModeNames[static_cast<std::size_t>(k)]);
    }
    return title;
}

}  // namespace

// Writes each cell in order through store_.editCell, then refreshes the sliders and reloads the
// channel; Import EQ and Fit EQ call it inside an EditStep so all the writes form one undo step.
void MainView::applyEqWrites(const std::vector<eq::CellWrite>& writes, ChannelId channel) {
    for (const eq::CellWrite& w : writes) store_.editCell(w.cell, w.value);
    // The sliders are read back only after every write, so they pick up the preamp value from this
    // batch.
    levels_->setFromCells();  // the preamp sets the channel's level
    postReload(channel);
}

void MainView::importEq(Command) {
    const std::optional<QString> chosen = prompts_.chooseImportPath(QStringLiteral("Import EQ"), kEqFilter);
    if (chosen) importEqFile(*chosen);
}

void MainView::importEqFile(const QString& chosen) {
    // The channel is taken before any prompt, so the import lands on the page that was on show
    // when the command started.
    const ChannelId channel = store_.activeChannel();
    const std::string path = chosen.toStdString();
    const eq::EqFileRead file = eq::ReadEqFile(path);
    if (file.status != eq::EqFileStatus::Ok) {
        prompts_.message(kAppTitle, QString::fromStdString(eq::EqFileError(file, path)), PromptIcon::Warning);
        return;
    }
    // The file goes on the recent list as soon as it reads, even if the section choice is then
    // cancelled or the import turns out unusable.
    recent::Add(chosen);
    const eq::EqText text = eq::ParseEqText(file.text);
    const std::optional<int> section = ChooseSection(prompts_, text);
    // Cancelling the section choice ends here with no report.
    if (!section) return;
    const eq::EqImport import = fit::ImportEq(text, store_.working.values(), channel, *section);
    if (import.usable()) {
        // The EditStep lives only inside this block, so the undo step covers just the writes and
        // closes before the report appears.
        EditStep step(history_, this, QStringLiteral("Import EQ"));
        applyEqWrites(import.writes, channel);
    }
    // The report is shown whether or not anything was applied; the Warning icon marks an import
    // whose writes were not applied.
    prompts_.showReport(QStringLiteral("Import EQ"), QString::fromStdString(eq::ReportText(import)),
                        import.usable() ? PromptIcon::Information : PromptIcon::Warning);
}

void MainView::exportEq(Command) {
    const ChannelId channel = store_.activeChannel();
    const std::optional<QString> chosen = prompts_.chooseExportPath(
        QStringLiteral("Export EQ"), kEqFilter, ChannelName(channel) + QStringLiteral(" EQ.txt"));
    if (!chosen) return;
    // The exported text is built from the working values of the channel on show.
    const std::string text = eq::ExportEqText(store_.working.values(), channel);
    // On a failed write the recent list is left alone and no success message is shown.
    if (!ReplaceFileText(chosen->toStdString(), text)) {
        prompts_.message(kAppTitle, QStringLiteral("Cannot write %1").arg(*chosen), PromptIcon::Warning);
        return;
    }
    recent::Add(*chosen);
    prompts_.message(kAppTitle, QStringLiteral("EQ exported to %1").arg(*chosen));
}

void MainView::saveResponse(Command) {
    const ChannelId channel = store_.activeChannel();
    QString type;
    // type receives the filter the user picked, and the suggested name ends in .png.
    const std::optional<QString> chosen = prompts_.chooseExportPathAndType(
        QStringLiteral("Save Response"), QStringLiteral("%1;;%2;;CSV table(*.csv)").arg(kPagePicture, kPlot),
        ChannelName(channel) + QStringLiteral(" response.png"), type);
    if (!chosen) return;
    // The suffix decides first, then the filter: "Left response.png" with "PNG plot" draws a
    // chart, the same name with "PNG picture" renders the page's graph, "x.csv" writes the table
    // whatever the filter, and "x.jpg" is refused.
    const QString suffix = QFileInfo(*chosen).suffix().toLower();
    const std::string path = chosen->toStdString();
    if (suffix == QLatin1String("png") && type == kPlot) {
        const graph::PlotContent content = graph::ChannelPlotContent(store_.working.values(), channel,
                                                                     PlotTitle(store_.modeIndex()), nullptr);
        // Each successful write returns at once; any failed write falls through to the shared
        // "Cannot write" message at the end.
        if (graph::WritePngFile(graph::DrawResponsePlot(content), path)) return;
    } else if (suffix == QLatin1String("png")) {
        if (graph::WritePngFile(page(channel)->graph()->renderPicture(), path)) return;
    } else if (suffix == QLatin1String("csv")) {
        // The table is held through a unique_ptr and freed when this branch ends.
        const auto response = std::make_unique<ResponseTable>();
        graph::ComputeChannelResponse(store_.working.values(), channel, *response);
        if (ReplaceFileText(path, ResponseCsv(*response))) return;
    } else {
        prompts_.message(kAppTitle, QStringLiteral("Choose a file name ending in .png or .csv"),
                         PromptIcon::Warning);
        // An unknown suffix returns here so that the "Cannot write" message is not shown as well.
        return;
    }
    prompts_.message(kAppTitle, QStringLiteral("Cannot write %1").arg(*chosen), PromptIcon::Warning);
}

}  // namespace velotune
