// The response graph's keyboard: the selected band marker moved by the arrow
// and page keys, Tab and Shift+Tab along the band markers, and the text a
// screen reader gives for the selection.

#include <QKeyEvent>

#include "graph/math/ChannelResponse.h"
#include "graph/view/ResponseGraph.h"
#include "model/ValueFormat.h"

namespace velotune {

namespace {

QString Shown(float value, FormatKind kind) { return QString::fromStdString(FormatValue(value, kind)); }

}  // namespace

void ResponseGraph::selectMarker(int marker) {
    values_.selectedRow = marker;
    describeSelection();
    invalidateGraph();
}

int ResponseGraph::nextBandMarker(bool forward) const {
    const int step = forward ? 1 : -1;
    int band = values_.selectedRow;
    // From a crossover marker (or none) Tab starts at the first band.
    if (band < 0 || band >= kBandCount) band = forward ? -1 : kBandCount;
    for (band += step; band >= 0 && band < kBandCount; band += step)
        if (band != lockedBand_) return band;
    return -1;
}

bool ResponseGraph::focusNextPrevChild(bool next) {
    if (hasFocus()) {
        const int band = nextBandMarker(next);
        if (band >= 0) {
            selectMarker(band);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void ResponseGraph::keyPressEvent(QKeyEvent* event) {
    const int band = values_.selectedRow;
    if (band < 0 || band >= kBandCount || band == lockedBand_ || dragMarker_ >= 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    BandKeyStep step{};
    switch (event->key()) {
    case Qt::Key_Left: step = BandKeyStep::FrequencyDown; break;
    case Qt::Key_Right: step = BandKeyStep::FrequencyUp; break;
    case Qt::Key_Down: step = BandKeyStep::GainDown; break;
    case Qt::Key_Up: step = BandKeyStep::GainUp; break;
    case Qt::Key_PageDown: step = BandKeyStep::QDown; break;
    case Qt::Key_PageUp: step = BandKeyStep::QUp; break;
    default: QWidget::keyPressEvent(event); return;
    }
    edits_.stepBandByKey(band, step);
    // The marker follows the band's new values before the next paint.
    graph::UpdateResponseTable(values_, table_);
    markers_[static_cast<std::size_t>(band)] = graph::MarkerPoint(table_, values_, band, false);
    selectMarker(band);
    event->accept();
}

void ResponseGraph::describeSelection() {
    const int band = values_.selectedRow;
    QString text;
    if (band >= 0 && band < kBandCount) {
        const auto b = static_cast<std::size_t>(band);
        text = QStringLiteral("Band %1 selected: %2 Hz, %3 dB, Q %4")
                   .arg(band + 1)
                   .arg(QString::fromStdString(FormatGeneral(values_.bandFrequency[b])),
                        Shown(values_.bandGain[b], FormatKind::Tenths),
                        Shown(values_.bandQ[b], FormatKind::Hundredths));
    } else if (band >= kBandCount && band < values_.markerCount()) {
        text = band == kBandCount ? QStringLiteral("High-pass marker selected")
                                  : QStringLiteral("Low-pass marker selected");
    }
    if (text != accessibleDescription()) setAccessibleDescription(text);
}

}  // namespace velotune
