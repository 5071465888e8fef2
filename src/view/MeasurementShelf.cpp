/*
 * Keeps up to kKept measurements in a deque, newest at the front, and builds overlay curves and
 * fit points from them on demand. Nothing is cached, so each call to curves() rebuilds every curve
 * from the kept measurements.
 */
#include "view/MeasurementShelf.h"

#include <QDateTime>

#include <array>
#include <cmath>

namespace velotune {
namespace {

// Newest to oldest, bright to dim, apart from the page's own curves and
// from the Fit EQ preview's grey, orange, cyan and yellow.
const std::array<QColor, MeasurementShelf::kKept> kColours{QColor(255, 80, 200), QColor(90, 230, 90),
                                                           QColor(150, 150, 255)};

// Three significant digits keep the legend short: 2.5 gives "2.5" and 12.345 gives "12.3".
QString Number(double v) { return QString::number(v, 'g', 3); }

}  // namespace

void MeasurementShelf::add(measure::Measurement m) {
    // Duplicates are not checked, so adding the same measurement twice keeps two copies; a fourth
    // add drops the oldest.
    kept_.push_front(std::move(m));
    while (kept_.size() > kKept) kept_.pop_back();
}

std::vector<graph::OverlayCurve> MeasurementShelf::curves() const {
    std::vector<graph::OverlayCurve> out;
    for (std::size_t k = 0; k < kept_.size(); ++k) {
        graph::OverlayCurve c;
        c.label = Label(kept_[k]);
        // Colours follow position, not the measurement, so each add moves the older curves to the
        // dimmer colours.
        c.color = kColours[k];
        // Only what was measured: outside 20 Hz - 20 kHz the line stops.
        const measure::Measurement& m = kept_[k];
        for (std::size_t i = 0; i < kGridSize; ++i) {
            const auto n = static_cast<int>(i);
            // Both bounds are inclusive: gridFirst 3 and gridLast 5 keep points 3, 4 and 5, and
            // every other point becomes NaN.
            c.levelDb[i] = n >= m.gridFirst && n <= m.gridLast ? m.grid[i].db : std::nan("");
        }
        out.push_back(std::move(c));
    }
    return out;
}

QString MeasurementShelf::Label(const measure::Measurement& m) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m.taken.time_since_epoch()).count();
    // fromMSecsSinceEpoch gives local time, so the label shows this machine's clock.
    const QString time = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
    const measure::MeasureSettings& s = m.settings;
    QString text =
        time +
        QStringLiteral(" %1 s %2 dBFS x%3").arg(Number(s.sweepSeconds), Number(s.levelDbfs)).arg(s.averages);
    if (s.window == measure::WindowKind::Gate) text += QStringLiteral(" gate %1 ms").arg(Number(s.windowMs));
    return text;
}

std::vector<fit::CurvePoint> MeasurementShelf::FitPoints(const measure::Measurement& m) {
    std::vector<fit::CurvePoint> points;
    points.reserve(m.fine.size());
    for (const measure::MeasuredPoint& p : m.fine) {
        // Non-finite levels (NaN or infinity) are dropped, so the fit may get fewer points than
        // m.fine holds.
        if (std::isfinite(p.db)) points.push_back({p.hz, p.db});
    }
    return points;
}

}  // namespace velotune
