// Control > Tune by Measurement...: the TuneDialog on the page on show, its
// run one undo step that Undo sends back, Save To at its end when chosen.

#include "graph/view/ResponseGraph.h"
#include "model/ChannelLayout.h"
#include "pages/ChannelPage.h"
#include "view/MainView.h"
#include "view/TuneDialog.h"
#include "widgets/EditHistory.h"

namespace velotune {

void MainView::tuneByMeasurement(Command) {
    const ChannelId channel = store_.activeChannel();
    const QString step = QStringLiteral("Tune ") + QString::fromStdString(tune::ChannelName(channel));
    TuneDialog::Hooks hooks{
        [this, channel](const std::vector<eq::CellWrite>& writes) { applyEqWrites(writes, channel); },
        [this, step] { history_->begin(this, step); },
        [this] { history_->end(this); },
        [this] { history_->undo(); },
        [this](int k) { saveTo(command::SaveTo(k)); },
    };
    auto* dialog = new TuneDialog(store_, link_, channel, page(channel)->graph(), std::move(hooks), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->adjustSize();
    dialog->move(mapToGlobal(QPoint(std::max(0, width() - dialog->width()) / 2, 24)));
    dialog->open();
}

}  // namespace velotune
