/*
 * Checks that ResponseTable's incremental update gives the same bits as a computation from
 * scratch. FullCompute builds every band and crossover row from zero and sums them in row order.
 * The tests compare the table's rows and total against it after random edits, after the number of
 * crossovers changes, and after clear. recomputedRows tells how many rows the last update
 * recalculated. BassPage gives a twelve-row starting state.
 */
#include "graph/math/ResponseTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "model/ValueTables.h"

namespace velotune {
namespace {

// The band settings plus zero to two crossovers; FullCompute treats the first crossover as the
// high-pass and the second as the low-pass.
struct Settings {
    std::array<BandSetting, kBandCount> bands;
    std::vector<CrossoverSetting> crossovers;
};

// Every row from zero, the total summed point by point in row order.
void FullCompute(const Settings& s, std::array<ResponseRow, ResponseTable::kMaxRows>& rows, ResponseRow& total) {
    // All kMaxRows are cleared, so rows beyond the page's count hold zeros rather than old values.
    for (auto& row : rows) row.fill(0.0);
    for (int b = 0; b < kBandCount; ++b) {
        const BandSetting& band = s.bands[static_cast<std::size_t>(b)];
        AddBandResponse(band.frequency, band.q, band.gain, rows[static_cast<std::size_t>(b)]);
    }
    for (std::size_t c = 0; c < s.crossovers.size(); ++c) {
        const CrossoverSetting& x = s.crossovers[c];
        // Crossover rows follow the band rows: index 0 is the high-pass, any later one a low-pass.
        AddCrossoverResponse(c == 0 ? CrossoverPass::HighPass : CrossoverPass::LowPass, x.type.family, x.type.slot,
                             x.frequency, rows[kBandCount + c]);
    }
    const std::size_t count = kBandCount + s.crossovers.size();
    for (std::size_t i = 0; i < kGridSize; ++i) {
        double sum = 0.0;
        // The sum runs over rows in order because floating-point addition is not associative;
        // another order could change the last bits of the total.
        for (std::size_t r = 0; r < count; ++r) sum += rows[r][i];
        total[i] = sum;
    }
}

// memcmp compares bytes, so -0.0 against +0.0, or two different NaN payloads, count as different.
bool SameBits(const ResponseRow& a, const ResponseRow& b) { return std::memcmp(a.data(), b.data(), sizeof(a)) == 0; }

Settings BassPage() {
    Settings s;
    for (int b = 0; b < kBandCount; ++b) {
        // Band b gets frequency index 59 + 36b and gain index 200 + 10b, all at Q 0.7.
        s.bands[static_cast<std::size_t>(b)] = {FrequencyTable[static_cast<std::size_t>(59 + 36 * b)], 0.7f,
                                                GainTable[static_cast<std::size_t>(200 + 10 * b)]};
    }
    // A Bessel high-pass at 20.1 Hz and a Linkwitz-Riley low-pass at 2000 Hz.
    s.crossovers = {{{CrossoverFamily::Bessel, 3}, 20.1f}, {{CrossoverFamily::LinkwitzRiley, 1}, 2000.0f}};
    return s;
}

// A long run of random edits, one to three settings at a time, the kind a
// drag or a spin makes: after every update the table holds exactly the bits
// of a computation from scratch, and recomputed only the rows that changed.
TEST(ResponseTable, IncrementalUpdatesMatchAFullRecomputeBitForBit) {
    std::mt19937 random(8);
    Settings s = BassPage();
    ResponseTable table;
    table.update(s.bands, s.crossovers);
    // The first update has no earlier settings to compare with, so it computes all 12 rows.
    EXPECT_EQ(table.recomputedRows(), 12);
    std::array<ResponseRow, ResponseTable::kMaxRows> rows{};
    ResponseRow total{};
    for (int step = 0; step < 300; ++step) {
        std::vector<bool> changed(ResponseTable::kMaxRows, false);
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // r below kBandCount edits a band, otherwise one of the two crossovers.
            const int r = static_cast<int>(random() % 12);
            const auto pick = [&](std::size_t size) { return static_cast<std::size_t>(random() % size); };
            if (r < kBandCount) {
                BandSetting& band = s.bands[static_cast<std::size_t>(r)];
                const BandSetting before = band;
                switch (random() % 3) {
                    // 35 + pick(361) gives indices 35 to 395, the draggable range.
                    case 0: band.frequency = FrequencyTable[35 + pick(361)]; break;
                    case 1: band.q = QTable[pick(QTable.size())]; break;
                    default: band.gain = GainTable[pick(GainTable.size())]; break;
                }
                // A row counts as changed only if its bytes differ, so an edit that picks the
                // current value expects no recompute; the OR keeps an earlier edit in the same
                // step.
                changed[static_cast<std::size_t>(r)] = changed[static_cast<std::size_t>(r)] ||
                                                       std::memcmp(&before, &band, sizeof(band)) != 0;
            } else {
                CrossoverSetting& x = s.crossovers[static_cast<std::size_t>(r - kBandCount)];
                const CrossoverSetting before = x;
                if (random() % 2 == 0) {
                    x.frequency = FrequencyTable[35 + pick(361)];
                } else {
                    x.type = CrossoverTypeTable[pick(CrossoverTypeTable.size())];
                }
                // Crossover changes are judged by value equality rather than bytes.
                changed[static_cast<std::size_t>(r)] =
                    changed[static_cast<std::size_t>(r)] || !(before.type == x.type && before.frequency == x.frequency);
            }
        }
        table.update(s.bands, s.crossovers);
        FullCompute(s, rows, total);
        int expected = 0;
        for (bool c : changed) expected += c ? 1 : 0;
        // The table must recompute exactly the rows whose settings changed, no more and no fewer.
        ASSERT_EQ(table.recomputedRows(), expected) << "step " << step;
        for (int r = 0; r < table.rowCount(); ++r) {
            ASSERT_TRUE(SameBits(table.row(r), rows[static_cast<std::size_t>(r)])) << "step " << step << " row " << r;
        }
        ASSERT_TRUE(SameBits(table.total(), total)) << "step " << step;
    }
}

// The Input page has no crossover rows, the Treble Output page one; the
// total of a page with fewer filters never takes a row left over from before.
TEST(ResponseTable, TotalCoversOnlyThePagesRows) {
    Settings s = BassPage();
    ResponseTable table;
    table.update(s.bands, s.crossovers);
    std::array<ResponseRow, ResponseTable::kMaxRows> rows{};
    ResponseRow total{};
    for (std::size_t filters : {std::size_t{1}, std::size_t{0}, std::size_t{2}}) {
        // The count shrinks to 1, then 0, then grows back to 2, appending a Linkwitz-Riley
        // low-pass at 2000 Hz.
        s.crossovers.resize(filters, {{CrossoverFamily::LinkwitzRiley, 1}, 2000.0f});
        table.update(s.bands, s.crossovers);
        FullCompute(s, rows, total);
        EXPECT_EQ(table.rowCount(), kBandCount + static_cast<int>(filters));
        // The total must match a sum over only the current rows, so a leftover row from a larger
        // count would show here.
        EXPECT_TRUE(SameBits(table.total(), total)) << filters;
    }
}

TEST(ResponseTable, NothingChangedRecomputesNothingAndClearForgets) {
    Settings s = BassPage();
    ResponseTable table;
    table.update(s.bands, s.crossovers);
    table.update(s.bands, s.crossovers);
    EXPECT_EQ(table.recomputedRows(), 0);
    // -0.0f has different bits from +0.0f, so the bit-based change check recomputes this row.
    s.bands[3].gain = -0.0f;  // same level as +0.0, other bits: recomputed
    table.update(s.bands, s.crossovers);
    EXPECT_EQ(table.recomputedRows(), 1);
    // After clear the table has nothing to compare with, so the next update again recomputes all
    // 12 rows.
    table.clear();
    table.update(s.bands, s.crossovers);
    EXPECT_EQ(table.recomputedRows(), 12);
}

}  // namespace
}  // namespace velotune
