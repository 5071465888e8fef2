#pragma once
// Draws a channel's responses over a copy of the graph background: the
// selected row's area inverted between its curve and the 0 dB row, the green
// total curve, and a labelled square per marker. Also the marker centres and
// total curve points that the mouse editing works from.
//
// Thread contract: window thread only.

#include <QImage>
#include <QPointF>
#include <array>

#include "graph/math/PageValues.h"
#include "graph/math/ResponseTable.h"

namespace velotune::graph {

using MarkerPoints = std::array<QPointF, ResponseTable::kMaxRows>;
using CurvePoints = std::array<QPointF, kGridSize>;

// Centre of marker m (0..9 bands, 10 high-pass, 11 low-pass): the column of
// its frequency index and, for a band, the row of its own level there; a
// crossover marker sits on the 0 dB row. A paint clamps the index to the
// draggable 35..395; the page's first marker points take it as it stands.
QPointF MarkerPoint(const ResponseTable& table, const PageValues& values, int m, bool clampIndex);

// `picture` holds the background; draws onto it and fills `markers` (the
// page's markers) and `curve`.
void PaintResponses(QImage& picture, const ResponseTable& table, const PageValues& values,
                    MarkerPoints& markers, CurvePoints& curve);

// A whole paint: the table updated from `values` with each band at the gain
// of its gain index (an index off the table takes its nearest end; `values`
// is not changed), `picture` made a copy of the background (at
// `devicePixelRatio`, see GraphBackground) and the responses drawn onto it.
// Markers and curve are in logical pixels at any ratio, so the mouse works
// the same.
void ComposePicture(const PageValues& values, ResponseTable& table, QImage& picture, MarkerPoints& markers,
                    CurvePoints& curve, qreal devicePixelRatio = 1.0);

}  // namespace velotune::graph
