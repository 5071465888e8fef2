#include "tune/TuneMath.h"

#include <cmath>
#include <cstdio>

#include "model/ValueTables.h"

namespace velotune::tune {

// Covers only the grid points from gridFirst to gridLast inclusive, each paired with its table
// frequency.
std::vector<fit::CurvePoint> WithoutBands(const measure::Measurement& take, const ResponseRow& bandsDb) {
    std::vector<fit::CurvePoint> points;
    for (int i = take.gridFirst; i <= take.gridLast; ++i) {
        const auto k = static_cast<std::size_t>(i);
        points.push_back({static_cast<double>(FrequencyTable[k]), take.grid[k].db - bandsDb[k]});
    }
    return points;
}

std::optional<TakeError> ErrorOfTake(const measure::Measurement& take,
                                     const fit::MeasurementFitOptions& options, std::string& problem) {
    std::optional<fit::CorrectionCurves> curves =
        fit::MakeCorrection(WithoutBands(take, {}), options, problem);
    if (!curves) return std::nullopt;
    TakeError out{*curves, fit::MeasureFit(curves->measuredDb, curves->targetDb, curves->weight)};
    return out;
}

// Subtracts the weighted mean difference first, then takes the weighted RMS. If a − b is 3 dB
// everywhere, the mean is 3 and the result is 0, because a take's level is relative.
double RmsDifference(const ResponseRow& a, const ResponseRow& b, const ResponseRow& weight) {
    double sum = 0.0, weights = 0.0;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        sum += weight[i] * (a[i] - b[i]);
        weights += weight[i];
    }
    // All weights zero: no point counts, so the difference is 0 rather than a division by zero.
    if (weights == 0.0) return 0.0;
    const double mean = sum / weights;
    double squares = 0.0;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        const double d = a[i] - b[i] - mean;
        squares += weight[i] * d * d;
    }
    return std::sqrt(squares / weights);
}

std::optional<fit::MeasurementFit> FitPass(const measure::Measurement& take, const CellValues& cellsNow,
                                           const fit::MeasurementFitOptions& options, ChannelId channel,
                                           std::string& problem) {
    // The free bands as the working set holds them, which are the bands that played during the
    // take.
    const ResponseRow bands = fit::FreeBandResponse(cellsNow, channel);
    const std::optional<fit::CorrectionCurves> curves =
        fit::MakeCorrection(WithoutBands(take, bands), options, problem);
    // MakeCorrection has already set `problem`.
    if (!curves) return std::nullopt;
    return fit::FitCorrection(*curves, options, channel);
}

// Both errors and the prediction gap are printed to two decimals, as in the header's example.
std::string ResultLine(const fit::FitError& before, const fit::FitError& after, double afterVsPredictedDb) {
    char line[200];
    std::snprintf(
        line, sizeof line,
        "before: RMS %.2f dB, max %.2f dB; after: RMS %.2f dB, max %.2f dB; after vs predicted: RMS %.2f dB",
        before.rmsDb, before.maxDb, after.rmsDb, after.maxDb, afterVsPredictedDb);
    return line;
}

}  // namespace velotune::tune
