#include "graph/view/ResponseGraph.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "graph/math/ChannelResponse.h"
#include "graph/view/GraphGeometry.h"
#include "graph/view/MarkerHitTest.h"
#include "model/ChannelLayout.h"
#include "model/ValueTables.h"

namespace velotune {
namespace {

// One notch of a common mouse wheel.
constexpr int kWheelNotch = 120;

// Mouse positions as whole pixels of the picture, as the drag math takes them.
int WholePixels(double v) { return static_cast<int>(std::trunc(v)); }

}  // namespace

ResponseGraph::ResponseGraph(ChannelId channel, PageValues& values, GraphEdits& edits, QWidget* parentPage)
    : QWidget(parentPage),
      channel_(channel),
      values_(values),
      edits_(edits),
      picture_(graph::kPictureWidth, graph::kPictureHeight, QImage::Format_RGB32) {
    // Every pixel is painted from the picture: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Movements without a button: the pointing hand over a marker.
    setMouseTracking(true);
    if (parentPage != nullptr) setGeometry(parentPage->rect());
    lower();
    // Tab, or a click on a marker (not on the background: a value being
    // typed keeps its box), gives the graph the keys (GraphKeys.cpp).
    setFocusPolicy(Qt::TabFocus);
    const std::string_view name = ChannelLayoutOf(channel).name;
    setAccessibleName(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) +
                      QStringLiteral(" response graph"));
    setToolTip(QStringLiteral("Drag a marker; or click it, then the arrow keys move it (Page Up/Down: Q)"));
}

void ResponseGraph::initialiseMarkers() {
    dragMarker_ = -1;
    graph::UpdateResponseTable(values_, table_);
    const int count = std::min(values_.markerCount(), table_.rowCount());
    for (int m = 0; m < count; ++m) {
        markers_[static_cast<std::size_t>(m)] = graph::MarkerPoint(table_, values_, m, false);
    }
}

void ResponseGraph::invalidateGraph() {
    const int top = channel_ == ChannelId::Input ? height() - graph::kInputGraphRows : graph::kOutputGraphTop;
    update(QRect(0, top, width(), height() - top));
}

// At the screen's pixel ratio, so a high-density screen gets sharp text and
// curves instead of a 1x picture scaled up.
void ResponseGraph::compose() {
    describeSelection();
    graph::ComposePicture(values_, table_, picture_, markers_, curve_, devicePixelRatioF());
    std::vector<graph::OverlayCurve> curves = measured_;
    curves.insert(curves.end(), overlay_.begin(), overlay_.end());
    graph::PaintOverlay(picture_, curves);
}

void ResponseGraph::setMeasured(std::vector<graph::OverlayCurve> curves) {
    measured_ = std::move(curves);
    invalidateGraph();
}

void ResponseGraph::setOverlay(std::vector<graph::OverlayCurve> curves) {
    overlay_ = std::move(curves);
    invalidateGraph();
}

QImage ResponseGraph::renderPicture() {
    compose();
    return picture_;
}

std::span<const QPointF> ResponseGraph::markerPoints() const {
    return std::span<const QPointF>(markers_.data(), static_cast<std::size_t>(values_.markerCount()));
}

void ResponseGraph::paintEvent(QPaintEvent* event) {
    compose();
    QPainter p(this);
    p.setClipRegion(event->region());
    p.drawImage(0, 0, picture_);  // at its logical size
    // The page is one pixel wider than the picture: its last column repeats.
    // The source is in the picture's own (device) pixels.
    const qreal ratio = picture_.devicePixelRatio();
    p.drawImage(QRectF(graph::kPictureWidth, 0, 1, graph::kPictureHeight), picture_,
                QRectF(picture_.width() - ratio, 0, ratio, picture_.height()));
}

int ResponseGraph::markerAt(const QPointF& position) const {
    return graph::MarkerAt(markerPoints(), WholePixels(position.x()), WholePixels(position.y()));
}

void ResponseGraph::mousePressEvent(QMouseEvent* event) {
    // The widget keeps the mouse until the buttons are released, whether or
    // not the press took a marker.
    if (event->button() == Qt::LeftButton) {
        dragMarker_ = markerAt(event->position());
        if (dragMarker_ >= 0) {
            selectMarker(dragMarker_);
            setFocus(Qt::MouseFocusReason);
            edits_.dragStarted(dragMarker_);
        }
    }
    event->accept();
}

void ResponseGraph::dragTo(const QPointF& position) {
    const int x = WholePixels(position.x());
    const int y = WholePixels(position.y());
    markers_[static_cast<std::size_t>(dragMarker_)] = QPointF(x, y);
    const BandPoint point = PointToBand(x, y);
    if (dragMarker_ < kBandCount) {
        edits_.dragBandTo(dragMarker_, point);
    } else {
        edits_.dragCrossoverTo(dragMarker_ - kBandCount, point);
    }
    values_.selectedRow = dragMarker_;
    invalidateGraph();
}

void ResponseGraph::mouseMoveEvent(QMouseEvent* event) {
    // No test of the buttons: a drag lasts until the left button's release.
    if (dragMarker_ >= 0) {
        dragTo(event->position());
    } else if (markerAt(event->position()) >= 0) {
        if (cursor().shape() != Qt::PointingHandCursor) setCursor(Qt::PointingHandCursor);
    } else if (testAttribute(Qt::WA_SetCursor)) {
        unsetCursor();
    }
    event->accept();
}

void ResponseGraph::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (dragMarker_ >= 0) edits_.dragEnded();
        dragMarker_ = -1;
    }
    event->accept();
}

void ResponseGraph::wheelEvent(QWheelEvent* event) {
    const int marker = markerAt(event->position());
    if (marker < 0 || marker >= kBandCount) {
        wheelAngle_ = 0;
        event->ignore();
        return;
    }
    if (marker != wheelMarker_) wheelAngle_ = 0;
    wheelMarker_ = marker;
    wheelAngle_ += event->angleDelta().y();
    bool stepped = false;
    for (; wheelAngle_ >= kWheelNotch; wheelAngle_ -= kWheelNotch, stepped = true)
        edits_.stepBandQ(marker, true);
    for (; wheelAngle_ <= -kWheelNotch; wheelAngle_ += kWheelNotch, stepped = true)
        edits_.stepBandQ(marker, false);
    if (stepped) {
        values_.selectedRow = marker;
        invalidateGraph();
    }
    event->accept();
}

}  // namespace velotune
