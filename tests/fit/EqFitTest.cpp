// The fitter: curves it must reach, the limits it must keep, and the bands
// it must leave alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fit/EqFit.h"
#include "fit/TableBands.h"
#include "model/ChannelLayout.h"
#include "model/ValueTables.h"

namespace velotune::fit {
namespace {

using test::LevelsOf;

// A cookbook low shelf at 192 kHz, as the graph's band math would draw one.
ResponseRow LowShelf(double hz, double db) {
    const double w0 = 2.0 * M_PI * hz / kSampleRate, c = std::cos(w0), a = std::pow(10.0, db / 40.0);
    const double root = 2.0 * std::sqrt(a) * std::sin(w0) / (2.0 * M_SQRT1_2);
    const double b0 = a * ((a + 1) - (a - 1) * c + root), b1 = 2 * a * ((a - 1) - (a + 1) * c),
                 b2 = a * ((a + 1) - (a - 1) * c - root);
    const double a0 = (a + 1) + (a - 1) * c + root, a1 = -2 * ((a - 1) + (a + 1) * c),
                 a2 = (a + 1) + (a - 1) * c - root;
    ResponseRow row{};
    for (std::size_t i = 0; i < kGridSize; ++i) {
        const double w = 2.0 * M_PI * FrequencyTable[i] / kSampleRate;
        const double n = b0 * b0 + b1 * b1 + b2 * b2 + 2 * b1 * (b0 + b2) * std::cos(w) + 2 * b0 * b2 * std::cos(2 * w);
        const double d = a0 * a0 + a1 * a1 + a2 * a2 + 2 * a1 * (a0 + a2) * std::cos(w) + 2 * a0 * a2 * std::cos(2 * w);
        row[i] = 10.0 * std::log10(n / d);
    }
    return row;
}

// Linear in dB over log frequency between the points, constant beyond.
ResponseRow Graphic(const std::vector<std::pair<double, double>>& points) {
    ResponseRow row{};
    for (std::size_t i = 0; i < kGridSize; ++i) {
        const double f = FrequencyTable[i];
        if (f <= points.front().first) {
            row[i] = points.front().second;
        } else if (f >= points.back().first) {
            row[i] = points.back().second;
        } else {
            std::size_t k = 1;
            while (points[k].first < f) ++k;
            const auto& [f0, g0] = points[k - 1];
            const auto& [f1, g1] = points[k];
            row[i] = g0 + (g1 - g0) * std::log(f / f0) / std::log(f1 / f0);
        }
    }
    return row;
}

double Highest(const ResponseRow& row, std::size_t from = kFrequencyIndex20_1Hz,
               std::size_t to = kFrequencyIndex20kHz) {
    return *std::max_element(row.begin() + static_cast<std::ptrdiff_t>(from),
                             row.begin() + static_cast<std::ptrdiff_t>(to) + 1);
}

struct FitCase {
    const char* name;
    ChannelId channel;
    ResponseRow target;
    double maxRmsDb;
    int mostBands;
};

TEST(EqFit, ReachesWhatTheBandsCanMake) {
    const FitCase cases[] = {
        {"ten table bands", ChannelId::Input, LevelsOf(test::kTenTableBands), 0.1, 10},
        {"nine table bands on the Bass Output", ChannelId::BassOutput,
         LevelsOf({{45, 8, 280},
                   {80, 28, 160},
                   {120, 20, 225},
                   {160, 35, 175},
                   {200, 12, 255},
                   {250, 22, 210},
                   {300, 16, 265},
                   {340, 30, 200},
                   {380, 10, 210}}),
         0.1, 9},
        {"one band takes one band", ChannelId::TrebleOutput, LevelsOf({{250, 20, 200}}), 0.05, 1},
        {"a lone shelf", ChannelId::Input, LowShelf(105.0, 6.2), 0.2, 10},
        {"a graphic curve", ChannelId::Input,
         Graphic({{20, 4}, {60, 5}, {150, 0}, {400, -2}, {1000, 1}, {2500, -3}, {5000, 2}, {9000, -1}, {20000, -4}}),
         0.5, 10},
        {"nothing to do", ChannelId::Input, ResponseRow{}, 0.0, 0},
    };
    for (const FitCase& c : cases) {
        FitRequest request{c.channel};
        request.targetDb = c.target;
        request.weight = RangeWeight(20.0, 20000.0);
        request.maxBoostDb = 12.0;
        const FitResult f = FitBands(request);
        EXPECT_LE(f.error.rmsDb, c.maxRmsDb) << c.name;
        EXPECT_LE(f.bandsUsed, c.mostBands) << c.name;
        // What the result says it set is what the graph's band math makes of it.
        ResponseRow drawn{};
        for (const FittedBand& b : f.bands) {
            EXPECT_EQ(b.used, b.gainIndex != kGainIndexOfZero) << c.name;
            AddBandResponse(FrequencyTable[static_cast<std::size_t>(b.frequencyIndex)],
                            QTable[static_cast<std::size_t>(b.qIndex)],
                            GainTable[static_cast<std::size_t>(b.gainIndex)], drawn);
        }
        for (std::size_t i = 0; i < kGridSize; ++i) ASSERT_NEAR(f.eqDb[i], drawn[i], 1e-9) << c.name << " at " << i;
        const FitError measured = MeasureFit(f.eqDb, c.target, request.weight);
        EXPECT_EQ(measured.rmsDb, f.error.rmsDb) << c.name;
    }
}

// A headphone file's narrow notch (Q 18 at 8.8 kHz) is resolved by the grid:
// the fit takes it with the Q it needs, not the widest it would allow.
TEST(EqFit, ANarrowNotchKeepsItsQ) {
    FitRequest request{ChannelId::Input};
    request.targetDb = LevelsOf({{352, 66, 180}});
    request.weight = RangeWeight(20.0, 20000.0);
    request.maxBoostDb = 12.0;
    const FitResult f = FitBands(request);
    ASSERT_EQ(f.bandsUsed, 1);
    for (const FittedBand& b : f.bands) {
        if (b.used) {
            EXPECT_EQ(QTable[static_cast<std::size_t>(b.qIndex)], 18.0f);
        }
    }
    double worst = 0.0;
    for (std::size_t i = kFrequencyIndex20_1Hz; i <= kFrequencyIndex20kHz; ++i)
        worst = std::max(worst, std::abs(f.eqDb[i] - request.targetDb[i]));
    EXPECT_LT(worst, 0.1);
}

// Bass band 2 is locked: whatever the target, the fit leaves it (and its
// cells) alone and counts its response as given.
TEST(EqFit, TheLockedBandIsNeverTouched) {
    const ChannelLayout& bass = ChannelLayoutOf(ChannelId::BassOutput);
    FitRequest request{ChannelId::BassOutput};
    request.fixedDb = LevelsOf({{96, 16, 270}});
    request.targetDb = LevelsOf({{96, 16, 200}, {200, 20, 270}});
    request.weight = RangeWeight(20.0, 20000.0);
    const FitResult f = FitBands(request);
    const FittedBand& locked = f.bands[static_cast<std::size_t>(bass.lockedBand)];
    EXPECT_FALSE(locked.used);
    EXPECT_EQ(locked.gainIndex, kGainIndexOfZero);
    EXPECT_LE(f.error.rmsDb, 0.1);
    const std::vector<eq::CellWrite> writes = BandWrites(f, ChannelId::BassOutput);
    EXPECT_EQ(writes.size(), 27u);
    for (const eq::CellWrite& w : writes) {
        EXPECT_NE(w.cell, bass.gainCell(bass.lockedBand));
        EXPECT_NE(w.cell, bass.frequencyCell(bass.lockedBand));
        EXPECT_NE(w.cell, bass.qCell(bass.lockedBand));
    }
    // Unused bands go back to the channel's reset values.
    for (int b = 0; b < kBandCount; ++b) {
        const FittedBand& band = f.bands[static_cast<std::size_t>(b)];
        if (band.used) continue;
        EXPECT_EQ(band.frequencyIndex, bass.resetFrequencyIndex[static_cast<std::size_t>(b)]) << b;
        EXPECT_EQ(QTable[static_cast<std::size_t>(band.qIndex)], 0.7f) << b;
    }
}

// A +10 dB bump with a +6 dB limit: no band above +6 dB, and no two bands
// adding up past it either.
TEST(EqFit, TheMaximumBoostHoldsForBandsAndCurve) {
    FitRequest request{ChannelId::Input};
    request.targetDb = LevelsOf({{200, 5, 340}, {300, 20, 180}});
    request.weight = RangeWeight(20.0, 20000.0);
    request.maxBoostDb = 6.0;
    request.minGainDb = -12.0;
    const FitResult f = FitBands(request);
    for (const FittedBand& b : f.bands) {
        EXPECT_LE(GainTable[static_cast<std::size_t>(b.gainIndex)], 6.0f);
        EXPECT_GE(GainTable[static_cast<std::size_t>(b.gainIndex)], -12.0f);
    }
    EXPECT_LE(Highest(f.eqDb), 6.1);
    EXPECT_GT(Highest(f.eqDb), 5.5);

    // Limits beyond the tables are the tables' ends; a floor above the
    // boost meets it.
    request.maxBoostDb = 40.0;
    request.minGainDb = std::nan("");
    EXPECT_LE(Highest(FitBands(request).eqDb), 12.05);
    request.maxBoostDb = -3.0;
    request.minGainDb = 2.0;
    for (const FittedBand& b : FitBands(request).bands) {
        EXPECT_TRUE(!b.used || GainTable[static_cast<std::size_t>(b.gainIndex)] == -3.0f);
    }
}

// Fitted over 100 Hz-5 kHz only: the features outside are left to the curve
// the bands in range make, no band sits outside, and nothing out there rises
// above what the range itself needed.
TEST(EqFit, OutsideTheRangeTheFitAddsNothingOfItsOwn) {
    FitRequest request{ChannelId::Input};
    request.targetDb = LevelsOf({{60, 20, 330}, {200, 16, 270}, {280, 20, 200}, {380, 20, 120}});
    request.weight = RangeWeight(100.0, 5000.0);
    const FitResult f = FitBands(request);
    EXPECT_LE(f.error.rmsDb, 0.15);
    double inside = 0.0, outside = 0.0;
    for (std::size_t i = kFrequencyIndex20_1Hz; i <= kFrequencyIndex20kHz; ++i) {
        (request.weight[i] > 0.0 ? inside : outside) =
            std::max(request.weight[i] > 0.0 ? inside : outside, std::fabs(f.eqDb[i]));
    }
    EXPECT_LE(outside, inside);
    for (const FittedBand& b : f.bands) {
        if (!b.used) continue;
        EXPECT_GE(FrequencyTable[static_cast<std::size_t>(b.frequencyIndex)], 100.0f);
        EXPECT_LE(FrequencyTable[static_cast<std::size_t>(b.frequencyIndex)], 5000.0f);
    }
    // The error is measured where the weight is.
    EXPECT_GE(f.error.maxAtHz, 100.0);
    EXPECT_LE(f.error.maxAtHz, 5000.0);
}

}  // namespace
}  // namespace velotune::fit
