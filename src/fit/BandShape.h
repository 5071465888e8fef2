#pragma once
// A peaking band's level on the graph grid as a smooth function of its
// log frequency, gain and log Q, with its derivatives, for the fitter's
// search in continuous values. Same biquad as graph/math (Audio EQ Cookbook
// peaking at 192 kHz, the grid's own angles), in the closed form
//   |H|^2 = ((cos w0 - cos w)^2 + (alpha A)^2 sin^2 w) / ((cos w0 - cos w)^2 + (alpha / A)^2 sin^2 w)
// so that one logarithm per point gives the level and the derivatives
// come almost free. Table values are checked with the graph's own
// AddBandResponse. Pure; any thread.

#include <array>

#include "graph/math/ResponseMath.h"

namespace velotune::fit {

struct BandParams {
    double logHz;
    double gainDb;
    double logQ;
};

inline constexpr int kParamsPerBand = 3;

// d level / d (logHz, gainDb, logQ) at every grid point.
struct BandSlopes {
    std::array<ResponseRow, kParamsPerBand> d;
};

void BandLevels(const BandParams& band, ResponseRow& levelDb);
void BandLevelsAndSlopes(const BandParams& band, ResponseRow& levelDb, BandSlopes& slopes);

}  // namespace velotune::fit
