/*
 * Paints preview curves and their legend over a picture that already holds a page's graph.
 * PaintOverlay antialiases and clips everything to the field, then draws each curve through
 * CurvePath at XOfIndex columns and YOfDb rows, and draws the legend last so it lies over all the
 * curves. An empty list returns at once and leaves the picture untouched.
 */
#include "graph/view/GraphOverlay.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "graph/view/CurvePath.h"
#include "graph/view/GraphGeometry.h"

namespace velotune::graph {
namespace {

void DrawCurve(QPainter& p, const OverlayCurve& curve) {
    const QPainterPath path =
        CurvePath(curve.levelDb, [](std::size_t i, double db) -> std::optional<QPointF> {
            // Beyond the field the line only needs to leave it.
            const double y = std::clamp(static_cast<double>(YOfDb(db)), kTop - 20.0, kBottom + 20.0);
            return QPointF(XOfIndex(static_cast<int>(i)), y);
        });
    p.setPen(QPen(curve.color, 2, curve.style, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

void DrawLegend(QPainter& p, const std::vector<OverlayCurve>& curves) {
    QFont font;
    font.setPixelSize(12);
    p.setFont(font);
    const QFontMetrics metrics(font);
    int width = 0;
    // Must match the x steps in the drawing loop below: 30 for the sample line and its gap, the
    // label's advance, then 18 before the next entry.
    for (const OverlayCurve& c : curves) width += 30 + metrics.horizontalAdvance(c.label) + 18;
    // Along the top, clear of the frequency labels, on a dark box that keeps
    // it readable over the grid and the curves.
    const int row = metrics.height() + 6;
    p.fillRect(QRect(kLeft + 4, kTop + 4, width, row), QColor(0, 0, 0, 200));
    int x = kLeft + 12;
    const int y = kTop + 4 + row / 2;
    for (const OverlayCurve& c : curves) {
        p.setPen(QPen(c.color, 2, c.style));
        p.drawLine(x, y, x + 24, y);
        p.setPen(Qt::white);
        // Baseline at the row's centre plus half the ascent, so the text sits level with the
        // sample line.
        p.drawText(QPoint(x + 30, y + metrics.ascent() / 2 - 1), c.label);
        x += 30 + metrics.horizontalAdvance(c.label) + 18;
    }
}

}  // namespace

void PaintOverlay(QImage& picture, const std::vector<OverlayCurve>& curves) {
    if (curves.empty()) return;
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The bounds are inclusive, so the clip is 1184 by 281 pixels (columns 38 to 1221, rows 257 to
    // 537).
    p.setClipRect(QRect(kLeft, kTop, kRight - kLeft + 1, kBottom - kTop + 1));
    p.setBrush(Qt::NoBrush);
    for (const OverlayCurve& c : curves) DrawCurve(p, c);
    DrawLegend(p, curves);
}

}  // namespace velotune::graph
