/*
 * Builds a channel's graph picture from stored cells. It derives page values, then runs one
 * ComposePicture at ratio 1 into a fresh table and picture; the marker and curve points are thrown
 * away.
 */
#include "graph/view/PagePicture.h"

#include "graph/math/ChannelResponse.h"
#include "graph/view/GraphPicture.h"

namespace velotune::graph {

QImage PagePictureFromCells(const CellValues& cells, ChannelId channel) {
    PageValues values = PageValuesFromCells(cells, channel);
    ResponseTable table;
    QImage picture;
    MarkerPoints markers{};
    CurvePoints curve{};
    ComposePicture(values, table, picture, markers, curve);
    return picture;
}

}  // namespace velotune::graph
