#pragma once
// A channel page's graph picture without the page, for where no window
// exists (the command-line tool): the picture a page paints after reloading
// a record's cells.
//
// Thread contract: the thread that runs the Qt application (fonts).

#include <QImage>

#include "model/ParameterStore.h"

namespace velotune::graph {

QImage PagePictureFromCells(const CellValues& cells, ChannelId channel);

}  // namespace velotune::graph
