/*
 * Draws the shareable response chart onto a fixed kPlotWidth x kPlotHeight canvas.
 * PaintResponsePlot fills it white and writes the title and note. It then picks one dB scale from
 * all the curves with ScaleFor, draws the grid and labels, draws each curve clipped to the field,
 * and draws the legend last. XOfHz and YOfLevel map a frequency and a level into picture
 * coordinates, and every helper goes through them, so the grid, the curves and their labels line
 * up. DrawResponsePlot only wraps the painting around a new RGB32 image.
 */
#include "graph/view/ResponsePlot.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

#include "graph/view/CurvePath.h"
#include "model/ValueTables.h"

namespace velotune::graph {
namespace {

constexpr double kLowHz = 20.0;
constexpr double kHighHz = 20000.0;
constexpr double kMinSpanDb = 24.0;
constexpr double kMaxSpanDb = 60.0;

// The graph field inside the picture.
const QRect kField(72, 78, kPlotWidth - 72 - 24, kPlotHeight - 78 - 48);

const QColor kGridLine(215, 215, 215);
const QColor kZeroLine(140, 140, 140);
const QColor kText(30, 30, 30);

// t is the fraction of the three decades from 20 Hz to 20 kHz, so 20 Hz lands on the field's left
// edge and 20 kHz on its right. For example, 632 Hz gives t ≈ log(31.6)/log(1000) ≈ 0.5, the
// field's middle.
double XOfHz(double hz) {
    const double t = std::log(hz / kLowHz) / std::log(kHighHz / kLowHz);
    return kField.left() + t * kField.width();
}

// The mapping is linear in dB, with scale.high at the top. With low -24 and high +12, 0 dB gives t
// = 12/36, a third of the way down.
double YOfLevel(const PlotScale& scale, double db) {
    const double t = (scale.high - db) / (scale.high - scale.low);
    return kField.top() + t * kField.height();
}

// QString::number drops trailing zeros, so 500 gives "500", 1000 gives "1k" and 20000 gives "20k".
QString HzLabel(double hz) {
    return hz >= 1000 ? QString::number(hz / 1000) + QStringLiteral("k") : QString::number(hz);
}

QFont Font(int pixels, bool bold = false) {
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void DrawGrid(QPainter& p, const PlotScale& scale) {
    p.setFont(Font(12));
    const QFontMetrics metrics(p.font());
    // The loops walk 10, 20…90, 100…900 up to 90000 and drop anything outside 20 Hz to 20 kHz.
    // That leaves a line at every multiple 1 to 9 in each decade. Only multiples 1, 2 and 5 are
    // labelled: 20, 50, 100, 200, 500, 1k … 20k.
    for (double decade = 10; decade <= 10000; decade *= 10) {
        for (int m = 1; m <= 9; ++m) {
            const double hz = decade * m;
            if (hz < kLowHz || hz > kHighHz) continue;
            const double x = XOfHz(hz);
            p.setPen(kGridLine);
            p.drawLine(QPointF(x, kField.top()), QPointF(x, kField.bottom()));
            if (m == 1 || m == 2 || m == 5) {
                const QString label = HzLabel(hz);
                p.setPen(kText);
                p.drawText(QPointF(x - metrics.horizontalAdvance(label) / 2.0, kField.bottom() + 18), label);
            }
        }
    }
    p.setPen(kText);
    p.drawText(QRect(kField.left(), kField.bottom() + 24, kField.width(), 20), Qt::AlignHCenter,
               QStringLiteral("Hz"));
    // The 1e-9 margin keeps the top line from being lost to rounding in the repeated additions of
    // step. The 0 dB line gets the darker pen.
    for (double db = scale.low; db <= scale.high + 1e-9; db += scale.step) {
        const double y = YOfLevel(scale, db);
        p.setPen(db == 0 ? kZeroLine : kGridLine);
        p.drawLine(QPointF(kField.left(), y), QPointF(kField.right(), y));
        p.setPen(kText);
        const QString label =
            (db > 0 ? QStringLiteral("+") : QString()) + QString::number(db) + QStringLiteral(" dB");
        p.drawText(QRectF(0, y - 8, kField.left() - 6, 16), Qt::AlignRight | Qt::AlignVCenter, label);
    }
    p.setPen(kZeroLine);
    p.setBrush(Qt::NoBrush);
    p.drawRect(kField);
}

void DrawCurve(QPainter& p, const PlotScale& scale, const PlotCurve& curve) {
    const QPainterPath path =
        CurvePath(curve.levelDb, [&scale](std::size_t i, double db) -> std::optional<QPointF> {
            const double hz = FrequencyTable[i];
            if (hz < kLowHz || hz > kHighHz) return std::nullopt;
            // Far below the field the line only needs to leave it.
            return QPointF(XOfHz(hz), std::min(YOfLevel(scale, db), kField.bottom() + 40.0));
        });
    p.setPen(QPen(curve.color, 2.2, curve.style, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// The box is sized to the widest label plus room for the line sample, and pinned to the field's
// top right with one row per curve. Its white fill (alpha 230) covers the curves behind it almost
// fully.
void DrawLegend(QPainter& p, const std::vector<PlotCurve>& curves) {
    p.setFont(Font(13));
    const QFontMetrics metrics(p.font());
    int width = 0;
    for (const PlotCurve& c : curves) width = std::max(width, metrics.horizontalAdvance(c.label));
    const int row = metrics.height() + 4;
    const QRect box(kField.right() - width - 62, kField.top() + 10, width + 52,
                    row * static_cast<int>(curves.size()) + 12);
    p.setPen(kGridLine);
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRect(box);
    int y = box.top() + 6 + row / 2;
    for (const PlotCurve& c : curves) {
        p.setPen(QPen(c.color, 2.2, c.style));
        p.drawLine(box.left() + 8, y, box.left() + 36, y);
        p.setPen(kText);
        p.drawText(QPoint(box.left() + 44, y + metrics.ascent() / 2 - 1), c.label);
        y += row;
    }
}

}  // namespace

// low and high start at 0, so 0 dB is always inside the span. Example: curves from -3 to +8 dB
// give floor(-4/6)·6 = -6 and ceil(9/6)·6 = 12. The span is 18, so the loop lowers low to -12 (12
// is not below 6). The span is now 24, which is at most 30, so the step becomes 3.
PlotScale ScaleFor(const std::vector<PlotCurve>& curves) {
    double low = 0.0;
    double high = 0.0;
    for (const PlotCurve& c : curves) {
        for (std::size_t i = 0; i < kGridSize; ++i) {
            const double hz = FrequencyTable[i];
            // Frequencies outside the drawn range and non-finite levels (such as -inf) play no
            // part in the scale.
            if (hz < kLowHz || hz > kHighHz || !std::isfinite(c.levelDb[i])) continue;
            low = std::min(low, c.levelDb[i]);
            high = std::max(high, c.levelDb[i]);
        }
    }
    // A curve touching a grid line gets a little room above or below it.
    PlotScale scale{6.0 * std::floor((low - 1.0) / 6.0), 6.0 * std::ceil((high + 1.0) / 6.0), 6.0};
    // This caps the span at 60 dB by raising the bottom and keeping the top, so deep dips run off
    // the field.
    scale.low = std::max(scale.low, scale.high - kMaxSpanDb);
    // Each step widens whichever side is nearer 0 dB: the top when high is smaller than -low,
    // otherwise the bottom. On a tie the bottom moves.
    while (scale.high - scale.low < kMinSpanDb) {
        if (scale.high < -scale.low) {
            scale.high += 6.0;
        } else {
            scale.low -= 6.0;
        }
    }
    // Spans of 30 dB or less get a 3 dB grid; wider spans keep the 6 dB one.
    if (scale.high - scale.low <= 30.0) scale.step = 3.0;
    return scale;
}

QImage DrawResponsePlot(const PlotContent& content) {
    QImage picture(kPlotWidth, kPlotHeight, QImage::Format_RGB32);
    QPainter p(&picture);
    PaintResponsePlot(p, content);
    return picture;
}

// The order matters: background, text, grid, curves, then legend. That way the legend covers the
// curves and the curves cover the grid lines.
void PaintResponsePlot(QPainter& p, const PlotContent& content) {
    p.fillRect(QRect(0, 0, kPlotWidth, kPlotHeight), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(kText);
    p.setFont(Font(18, true));
    p.drawText(QRect(kField.left(), 10, kField.width(), 26), Qt::AlignLeft | Qt::AlignVCenter, content.title);
    p.setFont(Font(13));
    p.drawText(QRect(kField.left(), 40, kField.width(), 22), Qt::AlignLeft | Qt::AlignVCenter, content.note);
    const PlotScale scale = ScaleFor(content.curves);
    DrawGrid(p, scale);
    // The clip is inset by one pixel so thick curve strokes do not paint over the frame drawn by
    // DrawGrid.
    p.setClipRect(kField.adjusted(1, 1, -1, -1));
    for (const PlotCurve& c : content.curves) DrawCurve(p, scale, c);
    p.setClipping(false);
    // With no curves, no legend is drawn at all instead of an empty box.
    if (content.legend && !content.curves.empty()) DrawLegend(p, content.curves);
}

}  // namespace velotune::graph
