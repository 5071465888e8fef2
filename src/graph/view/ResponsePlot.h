#pragma once
// A chart of responses to share: a title, a note under it, the curves over
// 20 Hz to 20 kHz on a dB scale chosen so that every curve's peaks fit, and
// a legend naming them. Unlike the page's picture (a fixed +12 to -24 dB
// field under the page's controls) it holds nothing but the graph.
//
// Thread contract: the thread that runs the Qt application (fonts).

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <vector>

#include "graph/math/ResponseMath.h"

namespace velotune::graph {

struct PlotCurve {
    QString label;  // in the legend
    QColor color;
    ResponseRow levelDb{};  // at FrequencyTable[i]
    Qt::PenStyle style = Qt::SolidLine;
};

struct PlotContent {
    QString title;
    QString note;  // one line under the title: the channel level, the fit's error
    std::vector<PlotCurve> curves;
    bool legend = true;
};

inline constexpr int kPlotWidth = 1200;
inline constexpr int kPlotHeight = 640;

// The dB span drawn: from `low` to `high`, a grid line every `step`.
struct PlotScale {
    double low;
    double high;
    double step;
};
// Whole multiples of 6 dB around the curves' peaks and dips between 20 Hz
// and 20 kHz, at least 24 dB tall; a dip more than 60 dB below the top (a
// crossover's slope far out) runs off the bottom rather than squeezing the
// rest.
PlotScale ScaleFor(const std::vector<PlotCurve>& curves);

QImage DrawResponsePlot(const PlotContent& content);
// The same chart onto any paint device of kPlotWidth x kPlotHeight (an SVG
// generator, say).
void PaintResponsePlot(QPainter& painter, const PlotContent& content);

}  // namespace velotune::graph
