#include "fit/TablePolish.h"

#include <algorithm>
#include <cmath>

#include "fit/Refine.h"
#include "model/TypedValues.h"
#include "model/ValueTables.h"

namespace velotune::fit {
namespace {

// Sweeps over every band and value; each sweep that finds nothing to gain
// ends the polish sooner.
constexpr int kMostSweeps = 40;
// How much steeper the ceiling is on the tables than in the search.
constexpr double kHardCeiling = 1e4;
// Steps of the continuous search for the bands not yet snapped, after each
// band is.
constexpr int kStepsAfterSnap = 10;

struct IndexBox {
    std::array<int, kParamsPerBand> low, high;
};

int& Index(TableBand& band, std::size_t k) {
    return k == 0 ? band.frequencyIndex : k == 1 ? band.gainIndex : band.qIndex;
}

IndexBox BoxOf(const FitProblem& problem) {
    const auto frequency = [](double logHz) {
        return CommitBandFrequency(static_cast<float>(std::exp(logHz))).index;
    };
    // The gain limits are table steps inside the limits asked for, never
    // beyond them.
    const auto gainIndex = [](double db, bool up) {
        const double steps = (db + 24.0) * 10.0;
        const double index = up ? std::ceil(steps - 1e-6) : std::floor(steps + 1e-6);
        return std::clamp(static_cast<int>(index), 0, static_cast<int>(kGainTableSize) - 1);
    };
    return {{frequency(problem.low.logHz), gainIndex(problem.low.gainDb, true), 0},
            {frequency(problem.high.logHz), gainIndex(problem.high.gainDb, false),
             static_cast<int>(kQTableSize) - 1}};
}

bool Inside(TableBand& band, const IndexBox& box) {
    for (std::size_t k = 0; k < kParamsPerBand; ++k) {
        if (Index(band, k) < box.low[k] || Index(band, k) > box.high[k]) return false;
    }
    return true;
}

TableBand Snap(const BandParams& band, const IndexBox& box) {
    TableBand t{CommitBandFrequency(static_cast<float>(std::exp(band.logHz))).index,
                CommitBandQ(static_cast<float>(std::exp(band.logQ))).index,
                CommitBandGain(static_cast<float>(band.gainDb)).index};
    for (std::size_t k = 0; k < kParamsPerBand; ++k)
        Index(t, k) = std::clamp(Index(t, k), box.low[k], box.high[k]);
    return t;
}

BandParams ParamsOf(const TableBand& t) {
    return {std::log(static_cast<double>(FrequencyTable[static_cast<std::size_t>(t.frequencyIndex)])),
            GainTable[static_cast<std::size_t>(t.gainIndex)],
            std::log(static_cast<double>(QTable[static_cast<std::size_t>(t.qIndex)]))};
}

// Snaps the bands one at a time, the largest gain first, letting the bands
// still free make up for each rounding.
std::vector<TableBand> SnapInTurn(const FitProblem& problem, std::vector<BandParams> bands,
                                  const IndexBox& box) {
    std::stable_sort(bands.begin(), bands.end(), [](const BandParams& a, const BandParams& b) {
        return std::fabs(a.gainDb) > std::fabs(b.gainDb);
    });
    std::vector<TableBand> table;
    for (std::size_t k = 0; k < bands.size(); ++k) {
        table.push_back(Snap(bands[k], box));
        bands[k] = ParamsOf(table.back());
        if (k + 1 < bands.size()) Refine(problem, bands, k + 1, kStepsAfterSnap);
    }
    return table;
}

}  // namespace

ResponseRow TableBandLevels(const TableBand& band) {
    ResponseRow row{};
    AddBandResponse(FrequencyTable[static_cast<std::size_t>(band.frequencyIndex)],
                    QTable[static_cast<std::size_t>(band.qIndex)],
                    GainTable[static_cast<std::size_t>(band.gainIndex)], row);
    return row;
}

ResponseRow TableLevels(const std::vector<TableBand>& bands) {
    ResponseRow sum{};
    for (const TableBand& t : bands) {
        const ResponseRow row = TableBandLevels(t);
        for (std::size_t i = 0; i < kGridSize; ++i) sum[i] += row[i];
    }
    return sum;
}

std::vector<TableBand> SnapAndPolish(const FitProblem& problem, const std::vector<BandParams>& bands) {
    const IndexBox box = BoxOf(problem);
    std::vector<TableBand> table = SnapInTurn(problem, bands, box);
    std::vector<ResponseRow> rows;
    ResponseRow sum{};
    for (const TableBand& t : table) {
        rows.push_back(TableBandLevels(t));
        for (std::size_t i = 0; i < kGridSize; ++i) sum[i] += rows.back()[i];
    }
    double cost = Cost(problem, sum, kHardCeiling);
    // Each band tries every neighbour on the tables: one index up or down in
    // any of its values, or in several at once (a frequency step often pays
    // only with a Q step beside it). The best move of a band is taken, and
    // the sweeps go on while any band moves.
    for (int sweep = 0; sweep < kMostSweeps; ++sweep) {
        bool moved = false;
        for (std::size_t b = 0; b < table.size(); ++b) {
            TableBand best = table[b];
            ResponseRow bestRow{};
            for (int df = -1; df <= 1; ++df) {
                for (int dq = -1; dq <= 1; ++dq) {
                    for (int dg = -1; dg <= 1; ++dg) {
                        TableBand trial{table[b].frequencyIndex + df, table[b].qIndex + dq,
                                        table[b].gainIndex + dg};
                        if ((df == 0 && dq == 0 && dg == 0) || !Inside(trial, box)) continue;
                        const ResponseRow row = TableBandLevels(trial);
                        ResponseRow trialSum = sum;
                        for (std::size_t i = 0; i < kGridSize; ++i) trialSum[i] += row[i] - rows[b][i];
                        const double trialCost = Cost(problem, trialSum, kHardCeiling);
                        if (trialCost < cost) {
                            cost = trialCost;
                            best = trial;
                            bestRow = row;
                        }
                    }
                }
            }
            if (best.frequencyIndex == table[b].frequencyIndex && best.qIndex == table[b].qIndex &&
                best.gainIndex == table[b].gainIndex) {
                continue;
            }
            for (std::size_t i = 0; i < kGridSize; ++i) sum[i] += bestRow[i] - rows[b][i];
            table[b] = best;
            rows[b] = bestRow;
            moved = true;
        }
        if (!moved) break;
    }
    return table;
}

}  // namespace velotune::fit
