// Control > "Measure...": the Measure dialog, and the measurements it takes
// kept for the session and drawn over every page's graph. Nothing here
// writes to the working set or the processor.

#include "audio/AudioDevices.h"
#include "audio/PortAudioDuplex.h"
#include "graph/view/ResponseGraph.h"
#include "pages/ChannelPage.h"
#include "view/MainView.h"
#include "view/MeasureDialog.h"

namespace velotune {

MeasureDialog* MainView::measureDialog() const { return measureDialog_.data(); }

void MainView::useAudio(std::shared_ptr<audio::DuplexAudio> audio,
                        std::function<std::vector<std::string>()> listDevices) {
    audio_ = std::move(audio);
    listAudioDevices_ = std::move(listDevices);
}

void MainView::measure(Command) {
    if (measureDialog_) {
        measureDialog_->raise();
        measureDialog_->activateWindow();
        return;
    }
    if (!audio_) audio_ = std::make_shared<audio::PortAudioDuplex>();
    if (!listAudioDevices_) {
        listAudioDevices_ = [] {
            std::vector<std::string> names;
            for (const audio::AudioDevice& d : audio::ListAudioDevices().devices) names.push_back(d.name);
            return names;
        };
    }
    auto* dialog = new MeasureDialog(audio_, listAudioDevices_, prompts_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &MeasureDialog::measured, this, &MainView::keepMeasurement);
    measureDialog_ = dialog;
    // Beside the page's graph rather than on it, so the new curve shows.
    dialog->adjustSize();
    dialog->move(mapToGlobal(QPoint(std::max(0, width() - dialog->width() - 16), 24)));
    dialog->show();
}

void MainView::keepMeasurement(const measure::Measurement& m) {
    measurements_->add(m);
    const std::vector<graph::OverlayCurve> curves = measurements_->curves();
    for (ChannelPage* p : pages_) p->graph()->setMeasured(curves);
}

}  // namespace velotune
