#pragma once
// Curves drawn over a page's graph for a while, on the page's own scale
// (+12 to -24 dB, the grid of FrequencyTable), with a small legend in the
// field's upper left corner: a preview of what an action would do before it
// is taken.
//
// Thread contract: window thread only.

#include <QColor>
#include <QImage>
#include <QString>

#include <vector>

#include "graph/math/ResponseMath.h"

namespace velotune::graph {

struct OverlayCurve {
    QString label;
    QColor color;
    ResponseRow levelDb{};
    Qt::PenStyle style = Qt::SolidLine;
};

// Draws onto a picture that holds the page's graph.
void PaintOverlay(QImage& picture, const std::vector<OverlayCurve>& curves);

}  // namespace velotune::graph
