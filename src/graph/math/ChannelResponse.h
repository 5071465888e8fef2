#pragma once
// A channel's graph rows from a record's cells, by the path its page paints
// them after reloading those cells: the page's values as the reload sets
// them, the band gains taken back from their table indices, and the
// ResponseTable the picture is drawn from. The command-line tool and the
// saved CSV use it, so their numbers are the picture's.
// Pure; any thread.

#include "graph/math/PageValues.h"
#include "graph/math/ResponseTable.h"
#include "model/ParameterStore.h"

namespace velotune::graph {

// As a reload sets them: band values clamped (gain -24..+12 dB, frequency
// 20..20000 Hz, Q 0.4..128) with their nearest table indices, the channel's
// crossover filters with frequencies clamped to 20..20000 Hz and types from
// the integer part of their type cells (a code outside 0..9 is no filter);
// the first row selected, as on a page that has not been edited yet.
PageValues PageValuesFromCells(const CellValues& cells, ChannelId channel);

// What every paint draws, on a copy of the page's values: each band gain
// becomes the GainTable entry of its gain index (an index off the table
// takes its nearest end).
void TakeGainsFromIndices(PageValues& values);

// Brings the table's rows up to the page's band and crossover values.
void UpdateResponseTable(const PageValues& values, ResponseTable& table);

// The three above in a row, for a record without a page.
void ComputeChannelResponse(const CellValues& cells, ChannelId channel, ResponseTable& table);

}  // namespace velotune::graph
