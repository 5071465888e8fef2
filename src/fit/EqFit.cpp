#include "fit/EqFit.h"

#include <algorithm>
#include <cmath>

#include "eq/ChannelEq.h"
#include "fit/Refine.h"
#include "fit/TablePolish.h"
#include "model/ChannelLayout.h"
#include "model/TypedValues.h"
#include "model/ValueTables.h"

namespace velotune::fit {
namespace {

// Steps of the continuous search: a new band alone, then with the bands
// before it, then all of them once the last band is in.
constexpr int kNewBandSteps = 25;
constexpr int kJointSteps = 12;
constexpr int kFinalSteps = 60;

// A first guess for a band at the largest error still reachable: there,
// with the error as its gain and as wide as the error stays above half of
// it.
BandParams Seed(const FitProblem& problem, const ResponseRow& sum) {
    std::size_t at = 0;
    double worst = -1.0;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        if (problem.weight[i] <= 0.0) continue;
        double miss = problem.wanted[i] - sum[i];
        // A boost cannot help where the curve is at the ceiling already.
        if (miss > 0.0) miss = std::min(miss, std::max(0.0, problem.ceiling[i] - sum[i]));
        const double weighted = std::sqrt(problem.weight[i]) * std::fabs(miss);
        if (weighted > worst) {
            worst = weighted;
            at = i;
        }
    }
    const double peak = problem.wanted[at] - sum[at];
    const auto holds = [&](std::size_t i) {
        const double miss = problem.wanted[i] - sum[i];
        return problem.weight[i] > 0.0 && miss * peak > 0.0 && std::fabs(miss) >= std::fabs(peak) / 2.0;
    };
    std::size_t lo = at, hi = at;
    while (lo > 0 && holds(lo - 1)) --lo;
    while (hi + 1 < kGridSize && holds(hi + 1)) ++hi;
    const double octaves =
        std::max(std::log2(static_cast<double>(FrequencyTable[hi]) / FrequencyTable[lo]), 1.0 / 12.0);
    const double q = std::sqrt(std::exp2(octaves)) / (std::exp2(octaves) - 1.0);
    BandParams band{std::log(static_cast<double>(FrequencyTable[at])), peak, std::log(q)};
    KeepInBox(problem, band);
    return band;
}

// The bands of the continuous search, most worthwhile first, as long as
// another band pays its way.
std::vector<BandParams> SearchBands(const FitProblem& problem, std::size_t room) {
    std::vector<BandParams> bands;
    ResponseRow sum{};
    double rms = RmsOfCost(problem, Cost(problem, sum));
    while (bands.size() < room) {
        std::vector<BandParams> candidate = bands;
        candidate.push_back(Seed(problem, sum));
        Refine(problem, candidate, bands.size(), kNewBandSteps);
        const double cost = Refine(problem, candidate, 0, kJointSteps);
        const double candidateRms = RmsOfCost(problem, cost);
        if (rms - candidateRms < kWorthwhileDb) break;
        bands = std::move(candidate);
        rms = candidateRms;
        sum = SumOfBands(bands);
    }
    if (!bands.empty()) Refine(problem, bands, 0, kFinalSteps);
    return bands;
}

FittedBand ResetBand(const ChannelLayout& layout, int band) {
    return {layout.resetFrequencyIndex[static_cast<std::size_t>(band)], CommitBandQ(eq::kResetQ).index,
            kGainIndexOfZero, false};
}

}  // namespace

FitResult FitBands(const FitRequest& request) {
    const ChannelLayout& layout = ChannelLayoutOf(request.channel);
    const FitProblem problem = MakeProblem(request);
    std::vector<int> free;
    for (int b = 0; b < kBandCount; ++b) {
        if (b != layout.lockedBand) free.push_back(b);
    }
    std::vector<TableBand> table;
    if (problem.weightSum > 0.0) table = SnapAndPolish(problem, SearchBands(problem, free.size()));
    // A band the polish brought to 0 dB does nothing: it is not used.
    std::erase_if(table, [](const TableBand& t) { return t.gainIndex == kGainIndexOfZero; });
    std::stable_sort(table.begin(), table.end(),
                     [](const TableBand& a, const TableBand& b) { return a.frequencyIndex < b.frequencyIndex; });

    FitResult result;
    for (int b = 0; b < kBandCount; ++b) result.bands[static_cast<std::size_t>(b)] = ResetBand(layout, b);
    result.eqDb = request.fixedDb;
    for (std::size_t k = 0; k < table.size(); ++k) {
        const TableBand& t = table[k];
        result.bands[static_cast<std::size_t>(free[k])] = {t.frequencyIndex, t.qIndex, t.gainIndex, true};
        const ResponseRow row = TableBandLevels(t);
        for (std::size_t i = 0; i < kGridSize; ++i) result.eqDb[i] += row[i];
    }
    result.bandsUsed = static_cast<int>(table.size());
    result.error = MeasureFit(result.eqDb, request.targetDb, request.weight);
    return result;
}

FitError MeasureFit(const ResponseRow& achievedDb, const ResponseRow& targetDb, const ResponseRow& weight) {
    double sum = 0.0, weights = 0.0;
    FitError e{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < kGridSize; ++i) {
        const double miss = std::fabs(achievedDb[i] - targetDb[i]);
        if (!(weight[i] > 0.0) || !std::isfinite(weight[i]) || !std::isfinite(miss)) continue;
        sum += weight[i] * miss * miss;
        weights += weight[i];
        if (miss > e.maxDb || e.maxAtHz == 0.0) {
            e.maxDb = miss;
            e.maxAtHz = FrequencyTable[i];
        }
    }
    e.rmsDb = weights > 0.0 ? std::sqrt(sum / weights) : 0.0;
    return e;
}

std::vector<eq::CellWrite> BandWrites(const FitResult& result, ChannelId channel) {
    const ChannelLayout& layout = ChannelLayoutOf(channel);
    std::vector<eq::CellWrite> writes;
    for (int b = 0; b < kBandCount; ++b) {
        if (b == layout.lockedBand) continue;
        const FittedBand& band = result.bands[static_cast<std::size_t>(b)];
        writes.push_back({layout.gainCell(b), GainTable[static_cast<std::size_t>(band.gainIndex)]});
        writes.push_back({layout.frequencyCell(b), FrequencyTable[static_cast<std::size_t>(band.frequencyIndex)]});
        writes.push_back({layout.qCell(b), QTable[static_cast<std::size_t>(band.qIndex)]});
    }
    return writes;
}

ResponseRow RangeWeight(double lowHz, double highHz) {
    ResponseRow w{};
    for (std::size_t i = 0; i < kGridSize; ++i) {
        const double f = FrequencyTable[i];
        // The grid's 20.1 Hz stands for 20 Hz.
        w[i] = f >= lowHz * 0.999 && f <= highHz * 1.001 ? 1.0 : 0.0;
    }
    return w;
}

}  // namespace velotune::fit
