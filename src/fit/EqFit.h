#pragma once
// Fitting the channel's peaking bands to a wanted correction curve: the
// bands' frequency, Q and gain, as the table entries a page can show, whose
// response (by the graph's own band math, graph/math) comes closest to the
// curve over the weighted frequencies.
//
// How: bands are added one at a time where the weighted error is largest,
// each addition refined with the bands before it by damped least squares
// (Levenberg-Marquardt on log frequency, gain and log Q). The fit takes the
// fewest bands whose RMS error no further band improves on by kWorthwhileDb
// or more. The values are then snapped like typed commits
// (model/TypedValues) and polished on the tables, neighbouring index by
// neighbouring index, so that rounding does not undo the fit. Band centres
// stay inside the weighted range, gains within minGainDb..maxBoostDb, and the
// curve itself below maxBoostDb.
//
// Pure; any thread; deterministic.

#include <array>
#include <vector>

#include "eq/EqImport.h"
#include "graph/math/ResponseMath.h"
#include "model/ParameterStore.h"

namespace velotune::fit {

// A band that lowers the RMS error by less than this is not worth a band.
inline constexpr double kWorthwhileDb = 0.05;

struct FitRequest {
    ChannelId channel;                       // its layout's locked band (Bass band 2) is never changed
    ResponseRow targetDb{};                  // the correction wanted, dB at FrequencyTable[i] (graph grid)
    ResponseRow weight{};                    // >= 0; zero outside the fitting range
    ResponseRow fixedDb{};                   // what stays whatever the fit does (the locked band's response)
    double maxBoostDb = 6.0;                 // highest gain a band may take (<= +12; beyond, +12)
    double minGainDb = kBandGainLimits.low;  // the gain floor (no lower than -24, no higher than maxBoostDb)
};

struct FittedBand {
    int frequencyIndex;  // FrequencyTable
    int qIndex;          // QTable
    int gainIndex;       // GainTable
    bool used;
};

// Over the points of weight > 0: the weighted RMS error, and the largest
// error (unweighted) with its frequency.
struct FitError {
    double rmsDb;
    double maxDb;
    double maxAtHz;
};

struct FitResult {
    // By band; unused (and locked) bands: reset frequency, Q 0.7, 0 dB.
    std::array<FittedBand, kBandCount> bands;
    int bandsUsed = 0;
    ResponseRow eqDb{};  // fixedDb + the fitted bands, by the graph's band math
    FitError error{};    // eqDb against targetDb
};

FitResult FitBands(const FitRequest& request);

FitError MeasureFit(const ResponseRow& achievedDb, const ResponseRow& targetDb, const ResponseRow& weight);

// The band cells (gain, frequency, Q) of the free bands, as table values,
// ready for ApplyWrites or the store; in band order, gain first.
std::vector<eq::CellWrite> BandWrites(const FitResult& result, ChannelId channel);

// Weight 1 on the grid points from `lowHz` to `highHz`, 0 elsewhere.
ResponseRow RangeWeight(double lowHz, double highHz);

}  // namespace velotune::fit
