#pragma once
// A channel page's graph picture without the page: the values a page holds
// after reloading a record's cells (the page's reload takes them from here),
// and the picture it paints from them, for where no window exists (the
// command-line tool).
//
// Thread contract: the thread that runs the Qt application (fonts).

#include <QImage>

#include "graph/math/PageValues.h"
#include "model/ParameterStore.h"

namespace velotune::graph {

// As a reload sets them: band values clamped (gain -24..+12 dB, frequency
// 20..20000 Hz, Q 0.4..128) with their nearest table indices, crossover
// frequencies clamped to 20..20000 Hz, types from the type cells; the first
// row selected, as on a page that has not been edited yet.
PageValues PageValuesFromCells(const CellValues& cells, ChannelId channel);

QImage PagePictureFromCells(const CellValues& cells, ChannelId channel);

}  // namespace velotune::graph
