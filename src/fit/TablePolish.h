#pragma once
// From continuous band values to table entries: each value snapped as a
// typed commit snaps it (model/TypedValues), then a coordinate descent over
// neighbouring table indices with the graph's own band math, so that what the
// rounding cost is won back where it can be. Pure; any thread.

#include <vector>

#include "fit/FitProblem.h"

namespace velotune::fit {

struct TableBand {
    int frequencyIndex;
    int qIndex;
    int gainIndex;
};

// The band's level at those table values, by graph/math's AddBandResponse.
ResponseRow TableBandLevels(const TableBand& band);

// The summed level of such bands.
ResponseRow TableLevels(const std::vector<TableBand>& bands);

std::vector<TableBand> SnapAndPolish(const FitProblem& problem, const std::vector<BandParams>& bands);

}  // namespace velotune::fit
