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

// The selection lives in values_.selectedRow, which the page shares. The accessible text and the
// repaint follow each change.
void ResponseGraph::selectMarker(int marker) {
    values_.selectedRow = marker;
    describeSelection();
    invalidateGraph();
}

// Steps from the selection past lockedBand_ and stops at either end instead of wrapping. With 12
// markers and marker 11 selected, going forward gives -1. A selection out of range starts just
// before the first marker (forward) or just after the last (backward).
int ResponseGraph::nextMarker(bool forward) const {
    const int step = forward ? 1 : -1;
    const int count = values_.markerCount();
    int marker = values_.selectedRow;
    if (marker < 0 || marker >= count) marker = forward ? -1 : count;
    for (marker += step; marker >= 0 && marker < count; marker += step)
        if (marker != lockedBand_) return marker;
    return -1;
}

// Only while the graph has focus do Tab and Shift+Tab walk the markers. Past either end, QWidget
// moves focus out of the graph.
bool ResponseGraph::focusNextPrevChild(bool next) {
    if (hasFocus()) {
        const int marker = nextMarker(next);
        if (marker >= 0) {
            selectMarker(marker);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void ResponseGraph::keyPressEvent(QKeyEvent* event) {
    const int marker = values_.selectedRow;
    const int key = event->key();
    const bool crossover = marker >= kBandCount && marker < values_.markerCount();
    const bool band = marker >= 0 && marker < kBandCount && marker != lockedBand_;
    // Ignored during a mouse drag and for the locked band. A crossover takes only Left and Right;
    // any other key goes to QWidget.
    if (dragMarker_ >= 0 || !(band || (crossover && (key == Qt::Key_Left || key == Qt::Key_Right)))) {
        QWidget::keyPressEvent(event);
        return;
    }
    if (crossover) {
        // Markers 10 and 11 become filters 0 and 1. Right is a step up.
        edits_.stepCrossoverByKey(marker - kBandCount, key == Qt::Key_Right);
    } else {
        BandKeyStep step{};
        switch (key) {
        case Qt::Key_Left: step = BandKeyStep::FrequencyDown; break;
        case Qt::Key_Right: step = BandKeyStep::FrequencyUp; break;
        case Qt::Key_Down: step = BandKeyStep::GainDown; break;
        case Qt::Key_Up: step = BandKeyStep::GainUp; break;
        case Qt::Key_PageDown: step = BandKeyStep::QDown; break;
        case Qt::Key_PageUp: step = BandKeyStep::QUp; break;
        // Any other key goes on to QWidget and no edit is sent.
        default: QWidget::keyPressEvent(event); return;
        }
        edits_.stepBandByKey(marker, step);
    }
    // The marker follows the new values before the next paint.
    graph::UpdateResponseTable(values_, table_);
    markers_[static_cast<std::size_t>(marker)] = graph::MarkerPoint(table_, values_, marker, false);
    selectMarker(marker);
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
        // A selection of kBandCount or more indexes crossovers from 0.
        const float hz = values_.crossovers[static_cast<std::size_t>(band - kBandCount)].frequency;
        text = (band == kBandCount ? QStringLiteral("High-pass selected: %1 Hz")
                                   : QStringLiteral("Low-pass selected: %1 Hz"))
                   .arg(QString::fromStdString(FormatGeneral(hz)));
    }
    // Set only when the text differs. When nothing valid is selected, the empty text clears the
    // description.
    if (text != accessibleDescription()) setAccessibleDescription(text);
}

}  // namespace velotune
