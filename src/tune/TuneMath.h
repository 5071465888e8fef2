#pragma once
// The arithmetic of a tuning pass, apart from the take and the line: the
// take with the bands that were set during it taken out, the fit of that,
// and the errors the report gives. Pure; any thread.

#include <optional>
#include <string>
#include <vector>

#include "fit/MeasurementFit.h"
#include "measure/Measurement.h"

namespace velotune::tune {

// The take on the graph's frequencies where it was measured, less `bandsDb`
// (the free bands that played during it): what the channel measures with
// its bands flat.
std::vector<fit::CurvePoint> WithoutBands(const measure::Measurement& take, const ResponseRow& bandsDb);

// A take against the target over the range (moved to the target's mean
// level, smoothed at 1/6 octave as the fit sees it).
struct TakeError {
    fit::CorrectionCurves curves;
    fit::FitError error{};
};
std::optional<TakeError> ErrorOfTake(const measure::Measurement& take,
                                     const fit::MeasurementFitOptions& options, std::string& problem);

// The RMS difference between two curves over the weighted points, their
// mean difference taken out first (a take's level is relative).
double RmsDifference(const ResponseRow& a, const ResponseRow& b, const ResponseRow& weight);

// The fit of one pass: the take, the bands that played during it
// (`cellsNow`), the options. nullopt with `problem` set when the take does
// not reach the range.
std::optional<fit::MeasurementFit> FitPass(const measure::Measurement& take, const CellValues& cellsNow,
                                           const fit::MeasurementFitOptions& options, ChannelId channel,
                                           std::string& problem);

// "before: RMS 4.12 dB, max 9.80 dB; after: RMS 0.61 dB, max 1.90 dB; after vs predicted: RMS 0.12 dB"
std::string ResultLine(const fit::FitError& before, const fit::FitError& after, double afterVsPredictedDb);

}  // namespace velotune::tune
