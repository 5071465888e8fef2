#pragma once
// The response graph of one channel page: a child covering the whole page
// under its controls, painting the page's picture (grey band included) and
// taking the mouse wherever no control is.
//
// Painting recomputes the response table from the page's values (only the
// rows whose settings changed), composes the picture off screen and copies
// it in one go. Markers are dragged with the left button: each movement
// hands the page the PointToBand result through GraphEdits, selects the
// dragged row and repaints. The wheel over a band marker steps its Q; the
// pointing hand shows which marker a press would take.
//
// From the keyboard (GraphKeys.cpp): a click on a marker selects it and gives
// the graph the focus; the arrow keys then move the selected band marker
// (left/right one frequency step, up/down 0.1 dB), Page Up/Down step its Q;
// left/right move a crossover marker one frequency step. Tab/Shift+Tab
// select the next/previous marker (past the last one the focus moves on, so
// the keyboard never gets stuck here). The graph's
// accessible description reads the selected band's values.
//
// Thread contract: window thread only.

#include <QImage>
#include <QWidget>
#include <span>
#include <vector>

#include "graph/view/GraphOverlay.h"
#include "graph/view/GraphPicture.h"
#include "graph/view/GraphEdits.h"
#include "model/ParameterStore.h"

namespace velotune {

class ResponseGraph : public QWidget {
    Q_OBJECT
public:
    ResponseGraph(ChannelId channel, PageValues& values, GraphEdits& edits, QWidget* parentPage);

    // The band marker (0..9) a key cannot move: the channel's locked band, or -1.
    void setLockedBand(int band) { lockedBand_ = band; }

    // Run by the page once its values are first set, before any paint: the
    // rows from the values as they stand (gains not refreshed from their
    // indices) and the marker centres from the unclamped frequency indices,
    // so that a press can take a marker before the first paint.
    void initialiseMarkers();

    // Marks the graph part of the page for repainting.
    void invalidateGraph();

    // Composes the page's picture as a paint does (the marker and curve
    // points included, at the screen's pixel ratio) and returns it.
    QImage renderPicture();

    // Curves drawn over the responses until set empty again (a preview).
    void setOverlay(std::vector<graph::OverlayCurve> curves);
    const std::vector<graph::OverlayCurve>& overlay() const { return overlay_; }
    // Measurements kept on show under any preview, in the same legend.
    void setMeasured(std::vector<graph::OverlayCurve> curves);
    const std::vector<graph::OverlayCurve>& measured() const { return measured_; }

    std::span<const QPointF> markerPoints() const;
    const graph::CurvePoints& totalCurvePoints() const { return curve_; }
    const ResponseTable& table() const { return table_; }
    // Marker being dragged, or -1.
    int dragMarker() const { return dragMarker_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void compose();
    int markerAt(const QPointF& position) const;
    void dragTo(const QPointF& position);
    // The marker after (or before) the selected one that a key can move, or
    // -1 past the last (first) one.
    int nextMarker(bool forward) const;
    void selectMarker(int marker);
    // "Band 3: 1000 Hz, 3.0 dB, Q 0.70" for the accessible description.
    void describeSelection();

    ChannelId channel_;
    PageValues& values_;
    GraphEdits& edits_;
    ResponseTable table_;
    QImage picture_;
    graph::MarkerPoints markers_{};
    graph::CurvePoints curve_{};
    std::vector<graph::OverlayCurve> overlay_;
    std::vector<graph::OverlayCurve> measured_;
    int dragMarker_ = -1;
    // Wheel angle not yet worth a whole notch, and the marker it was turned over.
    int wheelAngle_ = 0;
    int wheelMarker_ = -1;
    int lockedBand_ = -1;
};

}  // namespace velotune
