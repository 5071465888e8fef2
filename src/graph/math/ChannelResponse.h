#pragma once
// A channel's graph rows computed straight from a record's cells, the way the
// channel's page draws them after reloading those cells: band gains clamped
// to -24..+12 dB and snapped to the nearest GainTable entry, band
// frequencies clamped to 20..20000 Hz and Qs to 0.4..128, crossover
// frequencies clamped to 20..20000 Hz, crossover types taken from the
// integer part of their cells (a code outside 0..9 draws no filter).
// Pure; any thread.

#include <array>

#include "graph/math/ResponseMath.h"
#include "model/ParameterStore.h"

namespace velotune {

struct ChannelResponse {
    std::array<ResponseRow, kBandCount> bands;
    bool hasHighPass;  // Treble and Bass Output
    bool hasLowPass;   // Bass Output
    ResponseRow highPass;
    ResponseRow lowPass;
    ResponseRow total;  // bands, then high-pass, then low-pass, summed in that order
};

void ComputeChannelResponse(const CellValues& cells, ChannelId channel, ChannelResponse& out);

}  // namespace velotune
