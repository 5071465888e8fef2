#pragma once
// The fitter's continuous search: damped least squares (Levenberg-Marquardt)
// over the values of some bands while the others stay as they are. Pure; any
// thread.

#include <vector>

#include "fit/FitProblem.h"

namespace velotune::fit {

// Refines bands[from..] (bands[..from] held) for at most `iterations` steps;
// returns the cost reached.
double Refine(const FitProblem& problem, std::vector<BandParams>& bands, std::size_t from, int iterations);

// The summed level of the bands.
ResponseRow SumOfBands(const std::vector<BandParams>& bands);

}  // namespace velotune::fit
