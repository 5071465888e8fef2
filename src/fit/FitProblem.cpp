#include "fit/FitProblem.h"

#include <algorithm>
#include <cmath>

#include "model/ValueTables.h"

namespace velotune::fit {
namespace {

// The narrowest band the grid resolves: one whose -3 dB width spans two grid
// steps (about 1/36 octave each), a Q of about 26. A narrower one could fall
// between the grid points, where the fit could not see what it does; up to
// it, a narrow notch of a file (Q 18) is fitted with the Q it needs.
double HighestFitQ() {
    const double stepOctaves = std::log2(static_cast<double>(FrequencyTable[kFrequencyIndex20kHz]) /
                                         static_cast<double>(FrequencyTable[kFrequencyIndex20_1Hz])) /
                               static_cast<double>(kFrequencyIndex20kHz - kFrequencyIndex20_1Hz);
    const double widthRatio = std::exp2(2.0 * stepOctaves);
    return std::min(std::sqrt(widthRatio) / (widthRatio - 1.0), static_cast<double>(QTable.back()));
}
// Against a weight of 1 per point: rising past the ceiling costs a hundred
// times what missing the target does.
constexpr double kCeilingWeight = 100.0;

}  // namespace

FitProblem MakeProblem(const FitRequest& request) {
    FitProblem p;
    // The gain limits as the tables have them, whatever was asked (a limit
    // that is no number is no limit); a floor above the boost meets it.
    const auto limit = [](double db, double otherwise) {
        return std::isnan(db) ? otherwise
                              : std::clamp(db, static_cast<double>(GainTable.front()),
                                           static_cast<double>(GainTable.back()));
    };
    const double maxBoost = limit(request.maxBoostDb, GainTable.back());
    const double minGain = std::min(limit(request.minGainDb, GainTable.front()), maxBoost);
    std::size_t first = kGridSize, last = 0;
    double heaviest = 0.0;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        const double t = request.targetDb[i] - request.fixedDb[i];
        const bool usable = std::isfinite(t) && std::isfinite(request.weight[i]) && request.weight[i] > 0.0;
        p.weight[i] = usable ? request.weight[i] : 0.0;
        p.wanted[i] = usable ? t : 0.0;
        p.ceiling[i] = maxBoost - request.fixedDb[i];
        p.weightSum += p.weight[i];
        heaviest = std::max(heaviest, p.weight[i]);
        if (usable) {
            first = std::min(first, i);
            last = i;
        }
    }
    for (std::size_t i = kFrequencyIndex20_1Hz; i <= kFrequencyIndex20kHz; ++i) {
        p.ceilingWeight[i] = std::isfinite(p.ceiling[i]) ? kCeilingWeight * heaviest : 0.0;
    }
    // Band centres stay inside the weighted range: outside it nothing says
    // what the curve should be, so a band there would only add a guess.
    first = std::clamp<std::size_t>(first, kFrequencyIndex20_1Hz, kFrequencyIndex20kHz);
    last = std::min<std::size_t>(std::max(last, first), kFrequencyIndex20kHz);
    p.low = {std::log(static_cast<double>(FrequencyTable[first])), minGain,
             std::log(static_cast<double>(QTable.front()))};
    p.high = {std::log(static_cast<double>(FrequencyTable[last])), maxBoost, std::log(HighestFitQ())};
    return p;
}

double Cost(const FitProblem& problem, const ResponseRow& bandsDb, double ceilingScale) {
    double cost = 0.0;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        const double miss = problem.wanted[i] - bandsDb[i];
        cost += problem.weight[i] * miss * miss;
        const double over = bandsDb[i] - problem.ceiling[i];
        if (over > 0.0) cost += ceilingScale * problem.ceilingWeight[i] * over * over;
    }
    return cost;
}

double RmsOfCost(const FitProblem& problem, double cost) {
    return problem.weightSum > 0.0 ? std::sqrt(cost / problem.weightSum) : 0.0;
}

void KeepInBox(const FitProblem& problem, BandParams& band) {
    band.logHz = std::clamp(band.logHz, problem.low.logHz, problem.high.logHz);
    band.gainDb = std::clamp(band.gainDb, problem.low.gainDb, problem.high.gainDb);
    band.logQ = std::clamp(band.logQ, problem.low.logQ, problem.high.logQ);
}

}  // namespace velotune::fit
