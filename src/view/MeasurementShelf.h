#pragma once
// The measurements taken in this window: the last three, newest first, kept
// for the session. Each is drawn over the pages' graphs with its time and
// settings in the legend, and Fit EQ to Measurement offers them besides
// files. Keeping a measurement changes nothing of the processor or the
// working set.
//
// Thread contract: window thread only.

#include <QColor>
#include <QString>

#include <deque>
#include <vector>

#include "fit/MeasurementText.h"
#include "graph/view/GraphOverlay.h"
#include "measure/Measurement.h"

namespace velotune {

class MeasurementShelf {
public:
    static constexpr std::size_t kKept = 3;

    // Puts `m` first; the oldest beyond kKept goes.
    void add(measure::Measurement m);
    const std::deque<measure::Measurement>& measurements() const { return kept_; }
    bool empty() const { return kept_.empty(); }

    // The curves for the graphs' legend, newest first.
    std::vector<graph::OverlayCurve> curves() const;

    // "12:03:45 5 s -12 dBFS x2": its time and settings, short enough for
    // the legend.
    static QString Label(const measure::Measurement& m);
    // The fine curve as the fit reads a measurement file.
    static std::vector<fit::CurvePoint> FitPoints(const measure::Measurement& m);

private:
    std::deque<measure::Measurement> kept_;
};

}  // namespace velotune
