// Control > Fit EQ to Measurement...: the bands of the channel on show
// fitted to a measurement of its speaker.

#include <QFileInfo>

#include "fit/MeasurementText.h"
#include "graph/view/ResponseGraph.h"
#include "pages/ChannelPage.h"
#include "view/MainView.h"
#include "view/FitEqDialog.h"
#include "widgets/EditHistory.h"
#include "widgets/UserPrompts.h"

namespace velotune {

FitEqDialog* MainView::fitDialog() const { return fitDialog_.data(); }

void MainView::fitEqToMeasurement(Command) {
    // While a Fit dialog is open, a second call returns at once without raising it.
    if (fitDialog_) return;
    const ChannelId channel = store_.activeChannel();
    // The measurements taken in this window come first, then a file.
    std::optional<QString> chosen;
    std::vector<fit::CurvePoint> points;
    // When measurements exist the user picks one; the last item, "A measurement file...", leaves
    // chosen empty so the file path below runs.
    if (!measurements_->empty()) {
        QStringList items;
        for (const measure::Measurement& m : measurements_->measurements())
            items << QStringLiteral("Measured %1").arg(MeasurementShelf::Label(m));
        items << QStringLiteral("A measurement file...");
        const std::optional<int> k = prompts_.chooseItem(QStringLiteral("Fit EQ to Measurement"),
                                                         QStringLiteral("Fit the bands to"), items);
        if (!k) return;
        // The items are one per measurement in shelf order plus the file item, so any index below
        // the last picks the measurement with the same index; its label becomes the name passed to
        // the dialog instead of a path.
        if (*k < items.size() - 1) {
            chosen = items[*k];
            points = MeasurementShelf::FitPoints(measurements_->measurements()[static_cast<std::size_t>(*k)]);
        }
    }
    if (!chosen) {
        chosen = prompts_.chooseImportPath(
            QStringLiteral("Fit EQ to Measurement"),
            QStringLiteral("Measurement text(*.txt *.csv *.frd *.dat);;All files(*)"));
        if (!chosen) return;
        // A file that fails to read shows its error and opens no dialog.
        fit::CurveRead read = fit::ReadCurveFile(chosen->toStdString());
        if (!read.ok()) {
            prompts_.message(QStringLiteral("Velotune"), QString::fromStdString(read.error),
                             PromptIcon::Warning);
            return;
        }
        points = std::move(read.points);
    }
    // The channel is bound now, so Apply writes to this channel even if another page is shown
    // later.
    auto* dialog = new FitEqDialog(std::move(points), *chosen, channel, page(channel)->graph(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &FitEqDialog::applyRequested, this,
            [this, channel](const std::vector<eq::CellWrite>& writes) {
                // Each Apply press makes its own "Fit EQ" undo step.
                EditStep step(history_, this, QStringLiteral("Fit EQ"));
                applyEqWrites(writes, channel);
            });
    fitDialog_ = dialog;
    // Over the page's controls, clear of its graph, where the preview is drawn.
    dialog->adjustSize();
    // Centred horizontally and 24 px below the top, with x clamped at 0 when the dialog is wider
    // than the view; a width of 800 with a 300-wide dialog gives x = 250.
    dialog->move(mapToGlobal(QPoint(std::max(0, width() - dialog->width()) / 2, 24)));
    dialog->open();
}

}  // namespace velotune
