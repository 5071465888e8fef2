#pragma once
// What the fitter minimises, shared by its continuous search and its table
// polish: the weighted squared error of the bands' summed level against the
// wanted curve, plus a steep penalty wherever the curve rises above the
// boost ceiling (so that overlapping bands cannot add up past the maximum
// boost either), and the box the band values stay in. Pure; any thread.

#include <vector>

#include "fit/BandShape.h"
#include "fit/EqFit.h"

namespace velotune::fit {

struct FitProblem {
    ResponseRow wanted{};         // target minus the fixed part: what the bands are to make
    ResponseRow weight{};         // the request's weight, 0 where the target is no number
    ResponseRow ceiling{};        // highest level the bands may add at each point
    ResponseRow ceilingWeight{};  // the penalty's weight: steep from 20 Hz to 20 kHz, 0 beyond
    BandParams low{};             // per value, the box the bands stay in
    BandParams high{};
    double weightSum = 0.0;
};

FitProblem MakeProblem(const FitRequest& request);

// The quantity minimised, for the bands' summed level. The table polish
// makes the ceiling all but hard (`ceilingScale`), so that the values set
// never rise above it where the continuous search only leaned against it.
double Cost(const FitProblem& problem, const ResponseRow& bandsDb, double ceilingScale = 1.0);

// RMS of the weighted error a cost stands for (the penalty counted in).
double RmsOfCost(const FitProblem& problem, double cost);

// Clamps each value of the band into the box.
void KeepInBox(const FitProblem& problem, BandParams& band);

}  // namespace velotune::fit
