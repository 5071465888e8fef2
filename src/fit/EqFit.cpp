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
constexpr int kJointSteps = 30;
constexpr int kFinalSteps = 60;
// Places tried for a new band: the largest error is not always where a band
// does the most good.
constexpr std::size_t kSeedsTried = 5;
// Moves of the weakest band tried once every band is taken, and the share
// of the error a move must take off to be kept.
constexpr int kReseats = 4;
constexpr double kReseatGain = 0.02;
// A band that gains less than this is no band at all: the search stops.
constexpr double kNoGainDb = 0.002;

// First guesses for a band at the largest errors still reachable, one per
// stretch of the error curve: there, with the error as its gain and as wide
// as the error stays above half of it. Largest first.
std::vector<BandParams> Seeds(const FitProblem& problem, const ResponseRow& sum, std::size_t count) {
    ResponseRow reach{};
    for (std::size_t i = 0; i < kGridSize; ++i) {
        if (problem.weight[i] <= 0.0) continue;
        double miss = problem.wanted[i] - sum[i];
        // A boost cannot help where the curve is at the ceiling already.
        if (miss > 0.0) miss = std::min(miss, std::max(0.0, problem.ceiling[i] - sum[i]));
        reach[i] = std::sqrt(problem.weight[i]) * std::fabs(miss);
    }
    std::vector<BandParams> seeds;
    std::vector<bool> taken(kGridSize, false);
    while (seeds.size() < count) {
        std::size_t at = kGridSize;
        for (std::size_t i = 0; i < kGridSize; ++i) {
            if (!taken[i] && reach[i] > 0.0 && (at == kGridSize || reach[i] > reach[at])) at = i;
        }
        if (at == kGridSize) break;
        const double peak = problem.wanted[at] - sum[at];
        const auto holds = [&](std::size_t i) {
            const double miss = problem.wanted[i] - sum[i];
            return problem.weight[i] > 0.0 && miss * peak > 0.0 && std::fabs(miss) >= std::fabs(peak) / 2.0;
        };
        std::size_t lo = at, hi = at;
        while (lo > 0 && holds(lo - 1)) --lo;
        while (hi + 1 < kGridSize && holds(hi + 1)) ++hi;
        // The next guess lies beyond this stretch of the curve.
        for (std::size_t i = lo; i <= hi; ++i) taken[i] = true;
        const double octaves =
            std::max(std::log2(static_cast<double>(FrequencyTable[hi]) / FrequencyTable[lo]), 1.0 / 12.0);
        const double q = std::sqrt(std::exp2(octaves)) / (std::exp2(octaves) - 1.0);
        BandParams band{std::log(static_cast<double>(FrequencyTable[at])), peak, std::log(q)};
        KeepInBox(problem, band);
        seeds.push_back(band);
    }
    return seeds;
}

// Bands added one by one can settle where the first of them was put, a
// little worse than a fresh start would do. With every band taken, the band
// that does the least is moved to the largest error left, as long as that
// pays.
void Reseat(const FitProblem& problem, std::vector<BandParams>& bands) {
    double cost = Cost(problem, SumOfBands(bands));
    for (int attempt = 0; attempt < kReseats; ++attempt) {
        const ResponseRow sum = SumOfBands(bands);
        std::size_t weakest = 0;
        double leastLoss = 0.0;
        ResponseRow row{}, without{};
        for (std::size_t b = 0; b < bands.size(); ++b) {
            BandLevels(bands[b], row);
            for (std::size_t i = 0; i < kGridSize; ++i) without[i] = sum[i] - row[i];
            const double loss = Cost(problem, without) - cost;
            if (b == 0 || loss < leastLoss) {
                weakest = b;
                leastLoss = loss;
            }
        }
        std::vector<BandParams> trial = bands;
        trial.erase(trial.begin() + static_cast<std::ptrdiff_t>(weakest));
        const std::vector<BandParams> seeds = Seeds(problem, SumOfBands(trial), 1);
        if (seeds.empty()) return;
        trial.push_back(seeds.front());
        Refine(problem, trial, trial.size() - 1, kNewBandSteps);
        const double trialCost = Refine(problem, trial, 0, kFinalSteps);
        if (!(trialCost < cost * (1.0 - kReseatGain))) return;
        bands = std::move(trial);
        cost = trialCost;
    }
}

// The sets of bands the continuous search found: none, then one more band
// each, as long as another band helps at all, with their RMS errors.
struct Searched {
    std::vector<std::vector<BandParams>> sets;
    std::vector<double> rms;
};

// Bands are added one at a time, each at the place where it helps most.
Searched SearchBands(const FitProblem& problem, std::size_t room) {
    Searched out{{{}}, {RmsOfCost(problem, Cost(problem, ResponseRow{}))}};
    ResponseRow sum{};
    while (out.sets.back().size() < room) {
        const std::vector<BandParams> bands = out.sets.back();
        const double rms = out.rms.back();
        // Each place tried with the new band alone; the best one then refined
        // with all the bands.
        std::vector<BandParams> best;
        double bestCost = 0.0;
        for (const BandParams& seed : Seeds(problem, sum, kSeedsTried)) {
            std::vector<BandParams> candidate = bands;
            candidate.push_back(seed);
            const double cost = Refine(problem, candidate, bands.size(), kNewBandSteps);
            if (best.empty() || cost < bestCost) {
                best = std::move(candidate);
                bestCost = cost;
            }
        }
        const double bestRms = best.empty() ? rms : RmsOfCost(problem, Refine(problem, best, 0, kJointSteps));
        if (best.empty() || rms - bestRms < kNoGainDb) break;
        sum = SumOfBands(best);
        out.sets.push_back(std::move(best));
        out.rms.push_back(bestRms);
    }
    return out;
}

// One set of the search, finished: refined to the end, its weakest band
// moved where that pays, and put on the tables.
std::vector<TableBand> Finish(const FitProblem& problem, std::vector<BandParams> bands) {
    if (bands.empty()) return {};
    Refine(problem, bands, 0, kFinalSteps);
    Reseat(problem, bands);
    return SnapAndPolish(problem, bands);
}

// The fewest bands whose error, on the tables, the largest set found does
// not improve on by kWorthwhileDb. A band that helps little may open the way
// for one that helps a lot, so the sets are compared with the last one, not
// each with the next; and on the tables, because the rounding costs a set of
// narrow bands more than the search could see.
std::vector<TableBand> ChooseBands(const FitProblem& problem, const Searched& searched) {
    const std::size_t last = searched.sets.size() - 1;
    const double lowest = *std::min_element(searched.rms.begin(), searched.rms.end());
    std::size_t kept = 0;
    while (searched.rms[kept] - lowest >= kWorthwhileDb) ++kept;
    const auto rmsOf = [&problem](const std::vector<TableBand>& t) {
        return RmsOfCost(problem, Cost(problem, TableLevels(t)));
    };
    std::vector<TableBand> largest = Finish(problem, searched.sets[last]);
    const double floor = rmsOf(largest);
    for (std::size_t k = kept; k < last; ++k) {
        std::vector<TableBand> t = Finish(problem, searched.sets[k]);
        if (rmsOf(t) - floor < kWorthwhileDb) return t;
    }
    return largest;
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
    if (problem.weightSum > 0.0) table = ChooseBands(problem, SearchBands(problem, free.size()));
    // A band the polish brought to 0 dB does nothing: it is not used.
    std::erase_if(table, [](const TableBand& t) { return t.gainIndex == kGainIndexOfZero; });
    std::stable_sort(table.begin(), table.end(), [](const TableBand& a, const TableBand& b) {
        return a.frequencyIndex < b.frequencyIndex;
    });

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
        writes.push_back(
            {layout.frequencyCell(b), FrequencyTable[static_cast<std::size_t>(band.frequencyIndex)]});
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
