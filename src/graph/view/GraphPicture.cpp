#include "graph/view/GraphPicture.h"

#include <QFont>
#include <QLine>
#include <QPainter>
#include <QPolygon>
#include <QStaticText>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graph/math/ChannelResponse.h"
#include "graph/view/GraphBackground.h"
#include "graph/view/GraphGeometry.h"
#include "model/ValueTables.h"

namespace velotune::graph {
namespace {

const QColor kCurveGreen(0, 238, 0);
const QColor kMarkerBlue(0, 0, 255);
const QColor kLabelOrange(255, 170, 0);

// Points far outside the picture are brought to these rows before Qt's
// rasteriser sees them (its fixed-point coordinates overflow beyond a few
// million); the lines keep their course through the picture.
constexpr double kGuardTop = -2000.0;
constexpr double kGuardBottom = kPictureHeight + 2000.0;

int MarkerFrequencyIndex(const PageValues& values, int m) {
    if (m < kBandCount) return values.frequencyIndex[static_cast<std::size_t>(m)];
    return values.crossovers[static_cast<std::size_t>(m - kBandCount)].frequencyIndex;
}

QPointF CurvePoint(const ResponseRow& row, int i) { return QPointF(XOfIndex(i), YOfDb(row, i)); }

// The part of segment a-b between the guard rows, or false if none.
bool ClipToGuard(QPointF& a, QPointF& b) {
    if ((a.y() < kGuardTop && b.y() < kGuardTop) || (a.y() > kGuardBottom && b.y() > kGuardBottom))
        return false;
    const auto moveTo = [](QPointF& p, const QPointF& other, double row) {
        p = QPointF(p.x() + (other.x() - p.x()) * (row - p.y()) / (other.y() - p.y()), row);
    };
    if (a.y() < kGuardTop) moveTo(a, b, kGuardTop);
    if (a.y() > kGuardBottom) moveTo(a, b, kGuardBottom);
    if (b.y() < kGuardTop) moveTo(b, a, kGuardTop);
    if (b.y() > kGuardBottom) moveTo(b, a, kGuardBottom);
    return true;
}

// The polygon cut to the guard rows, edge by edge (Sutherland-Hodgman): the
// edges inside the picture stay as they were.
QPolygonF ClipPolygonToGuard(const QPolygonF& polygon) {
    QPolygonF out;
    out.reserve(polygon.size() + 4);
    for (qsizetype k = 0; k < polygon.size(); ++k) {
        QPointF a = polygon[k];
        QPointF b = polygon[(k + 1) % polygon.size()];
        const bool aInside = a.y() >= kGuardTop && a.y() <= kGuardBottom;
        if (!ClipToGuard(a, b)) continue;
        if (!aInside || out.isEmpty()) out.append(a);
        out.append(b);
    }
    return out;
}

// Outline of the selected row: its curve from 10 Hz up, then back along the
// 0 dB row. The first point is taken as it is, however far off the graph
// (unless its level is not a number); any further point outside the bounds
// is left out, so the outline runs straight past it.
void InvertSelectedArea(QPainter& p, const ResponseRow& row) {
    QPolygonF outline;
    outline.reserve(2 * static_cast<qsizetype>(kGridSize) - 1);
    bool first = !std::isnan(row[0]);
    const auto add = [&outline, &first](int x, int y) {
        if (first || InBounds(x, y)) outline.append(QPointF(x, y));
        first = false;
    };
    for (int i = 0; i < static_cast<int>(kGridSize) - 1; ++i) add(XOfIndex(i), YOfDb(row, i));
    for (int j = static_cast<int>(kGridSize) - 1; j >= 1; --j) add(XOfIndex(j), kZeroDbRow);
    p.save();
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(ClipPolygonToGuard(outline), Qt::OddEvenFill);
    p.restore();
}

// Each segment whose end lies inside the bounds, from wherever its start is:
// the curve enters the field from beyond its edge.
void DrawTotalCurve(QPainter& p, const CurvePoints& curve) {
    std::vector<QLineF> lines;
    lines.reserve(kGridSize);
    for (std::size_t i = 1; i < kGridSize; ++i) {
        if (!InBounds(static_cast<int>(curve[i].x()), static_cast<int>(curve[i].y()))) continue;
        QPointF from = curve[i - 1];
        QPointF to = curve[i];
        if (ClipToGuard(from, to)) lines.emplace_back(from, to);
    }
    p.setPen(QPen(kCurveGreen, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
}

struct MarkerLabels {
    QFont font;
    std::array<QStaticText, BandMarkerLabels.size()> texts;
};

const MarkerLabels& Labels() {
    static const MarkerLabels labels = [] {
        MarkerLabels l;
        l.font.setPixelSize(13);
        l.font.setBold(true);
        l.font.setStyleStrategy(QFont::NoAntialias);
        for (std::size_t m = 0; m < l.texts.size(); ++m) {
            l.texts[m].setText(QString::fromLatin1(BandMarkerLabels[m].data(),
                                                   static_cast<qsizetype>(BandMarkerLabels[m].size())));
            l.texts[m].setTextFormat(Qt::PlainText);
            l.texts[m].prepare(QTransform(), l.font);
        }
        return l;
    }();
    return labels;
}

void DrawMarkers(QPainter& p, const MarkerPoints& markers, int count) {
    const MarkerLabels& labels = Labels();
    p.setBrush(Qt::NoBrush);
    p.setFont(labels.font);
    for (int m = 0; m < count; ++m) {
        // A band whose level is not a number has its marker at a row far off
        // the picture: nothing to draw.
        const QPointF at = markers[static_cast<std::size_t>(m)];
        if (at.y() < kGuardTop || at.y() > kGuardBottom) continue;
        const QPoint centre = at.toPoint();
        p.setPen(QPen(kMarkerBlue, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.drawRect(QRect(centre.x() - 5, centre.y() - 5, 10, 10));
        p.setPen(kLabelOrange);
        p.drawStaticText(centre.x() - 5, centre.y() - 22, labels.texts[static_cast<std::size_t>(m)]);
    }
}

}  // namespace

QPointF MarkerPoint(const ResponseTable& table, const PageValues& values, int m, bool clampIndex) {
    int index = MarkerFrequencyIndex(values, m);
    if (clampIndex) index = std::clamp(index, kFrequencyIndex19_7Hz, kFrequencyIndex20kHz);
    if (m >= kBandCount) return QPointF(XOfIndex(index), kZeroDbRow);
    // The level is read at a grid point even for an index off the grid.
    const int at = std::clamp(index, 0, static_cast<int>(kGridSize) - 1);
    return QPointF(XOfIndex(index), YOfDb(table.row(m), at));
}

void PaintResponses(QImage& picture, const ResponseTable& table, const PageValues& values,
                    MarkerPoints& markers, CurvePoints& curve) {
    QPainter p(&picture);
    if (values.selectedRow >= 0 && values.selectedRow < table.rowCount()) {
        InvertSelectedArea(p, table.row(values.selectedRow));
    }
    for (int i = 0; i < static_cast<int>(kGridSize); ++i)
        curve[static_cast<std::size_t>(i)] = CurvePoint(table.total(), i);
    DrawTotalCurve(p, curve);
    const int count = std::min(values.markerCount(), table.rowCount());
    for (int m = 0; m < count; ++m)
        markers[static_cast<std::size_t>(m)] = MarkerPoint(table, values, m, true);
    DrawMarkers(p, markers, count);
}

void ComposePicture(const PageValues& values, ResponseTable& table, QImage& picture, MarkerPoints& markers,
                    CurvePoints& curve, qreal devicePixelRatio) {
    // The picture shows each band at its gain index's table gain; the page's
    // own values, which may hold a gain between two entries, stay as they are.
    PageValues shown = values;
    TakeGainsFromIndices(shown);
    UpdateResponseTable(shown, table);
    const QImage& background = GraphBackground(devicePixelRatio);
    if (picture.size() != background.size() || picture.format() != background.format()) {
        picture = QImage(background.size(), background.format());
    }
    picture.setDevicePixelRatio(background.devicePixelRatio());
    std::memcpy(picture.bits(), background.constBits(), static_cast<std::size_t>(background.sizeInBytes()));
    PaintResponses(picture, table, shown, markers, curve);
}

}  // namespace velotune::graph
