/*
 * Checks the response math against a plain reference evaluation and against fixed levels.
 * Edge-case and random bands and crossovers must give rows bit-identical to reference::AddBand and
 * reference::AddCrossover. Each crossover type must reach known levels at its corner and one
 * decade away, selections with no filter must leave a row unchanged, and cell values must map to
 * crossover codes. The pixel mapping XOfIndex/YOfDb and its inverse PointToBand are pinned on
 * example columns and rows, including NaN, the infinities and the int extremes.
 */
#include "graph/math/ResponseMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "graph/math/ReferenceResponse.h"
#include "model/ValueTables.h"

namespace velotune {
namespace {

// Entry 239 of FrequencyTable is 1000 Hz; the crossover-level test asserts this before using it.
constexpr int kIndexOf1000Hz = 239;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Bit for bit; two NaNs count as equal (their sign may follow operand order).
::testing::AssertionResult SameRow(const ResponseRow& fast, const ResponseRow& plain) {
    for (std::size_t i = 0; i < kGridSize; ++i) {
        if (std::isnan(fast[i]) && std::isnan(plain[i])) continue;
        // Bit patterns are compared rather than values, so +0.0 against -0.0 fails, and so does a
        // NaN on only one side.
        if (std::bit_cast<std::uint64_t>(fast[i]) != std::bit_cast<std::uint64_t>(plain[i])) {
            return ::testing::AssertionFailure() << "index " << i << ": " << fast[i] << " vs " << plain[i];
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(ResponseMath, BandsAreBitIdenticalToThePlainEvaluation) {
    // The fixed seed makes the 3000 random bands the same on every run, so a failure repeats.
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> index(0, kGridSize - 1);
    std::uniform_int_distribution<std::size_t> qIndex(0, kQTableSize - 1);
    std::uniform_int_distribution<std::size_t> gainIndex(0, kGainTableSize - 1);
    std::uniform_real_distribution<float> anyFrequency(1.0f, 100000.0f);
    struct Band {
        double f, q, gain;
    };
    // Hand-picked cases come before the random ones: zero and negative frequency, Q of zero, gains
    // of plus and minus a million, and NaN or infinity in each parameter.
    std::vector<Band> bands = {
        {1000, 0.7, 6.0}, {1000, 0.7, 0.0}, {20, 128, -24}, {20000, 0.4, 12},
        {96000, 0.7, 3},  // at Nyquist
        {0, 0.7, 3},      {-50, 0.7, 3},  {1000, 0, 3},   {1000, 0.7, 1e6}, {1000, 0.7, -1e6},
        {kNaN, 0.7, 3},   {1000, kNaN, 3}, {1000, 0.7, kNaN}, {kInf, 0.7, 0}, {1000, kInf, 0},
    };
    for (int n = 0; n < 3000; ++n) {
        // Odd n take a grid frequency and even n any float from 1 to 100000 Hz, so off-grid
        // frequencies are covered; every fifth band has exactly 0 dB.
        const double f = n % 2 ? FrequencyTable[index(random)] : anyFrequency(random);
        const double gain = n % 5 == 0 ? 0.0 : GainTable[gainIndex(random)];
        bands.push_back({f, QTable[qIndex(random)], gain});
    }
    for (const Band& b : bands) {
        ResponseRow fast{}, plain{};
        AddBandResponse(b.f, b.q, b.gain, fast);
        reference::AddBand(b.f, b.q, b.gain, plain);
        // ASSERT stops at the first mismatching band and prints its three parameters.
        ASSERT_TRUE(SameRow(fast, plain)) << b.f << " Hz, Q " << b.q << ", " << b.gain << " dB";
    }
}

TEST(ResponseMath, CrossoversAreBitIdenticalToThePlainEvaluation) {
    std::mt19937 random(5);
    std::uniform_int_distribution<std::size_t> index(0, kGridSize - 1);
    // Besides the grid, this covers 0.5 Hz, 95999 Hz just under the Nyquist case above, NaN and 0.
    std::vector<double> frequencies = {20, 1000, 20600, 0.5, 95999, kNaN, 0};
    for (int n = 0; n < 60; ++n) frequencies.push_back(FrequencyTable[index(random)]);
    for (const double f : frequencies) {
        // Pass 0 and 1 are cast to CrossoverPass for the fast call, while the reference takes the
        // plain int.
        for (int pass = 0; pass < 2; ++pass) {
            for (const CrossoverType& type : CrossoverTypeTable) {
                // A row that already holds something, as a page's rows may.
                ResponseRow fast, plain;
                // Both rows start with the same nonzero contents, so the two functions must also
                // agree on how they combine with what is already there.
                fast.fill(-1.25);
                plain.fill(-1.25);
                AddCrossoverResponse(static_cast<CrossoverPass>(pass), type.family, type.slot, f, fast);
                reference::AddCrossover(pass, static_cast<int>(type.family), type.slot, f, plain);
                ASSERT_TRUE(SameRow(fast, plain)) << f << " Hz, pass " << pass << ", family "
                                                  << static_cast<int>(type.family) << ", slot " << type.slot;
            }
        }
    }
}

TEST(ResponseMath, CrossoverLevelsAt1000HzAndOneDecadeAway) {
    struct Case {
        int code;
        double atCorner;
        double decadeAway;
    };
    // Each code indexes CrossoverTypeTable; the decade-away level drops by 20 dB from one group of
    // codes to the next (2 to 4, 5 and 6, 7 to 9).
    const Case cases[] = {
        {2, -4.77, -40}, {3, -3.01, -40}, {4, -6.02, -40}, {5, -6.22, -60}, {6, -3.01, -60},
        {7, -7.53, -80}, {8, -3.01, -80}, {9, -5.95, -80},
    };
    // Grid point 120 is 101 Hz rather than exactly 100, which the 3 dB tolerance absorbs.
    constexpr int kIndexOf100Hz = 119 + 1;   // 101 Hz
    constexpr int kIndexOf10kHz = kFrequencyIndex10kHz;
    ASSERT_EQ(FrequencyTable[kIndexOf1000Hz], 1000.0f);
    for (const Case& c : cases) {
        const CrossoverType type = CrossoverTypeTable[static_cast<std::size_t>(c.code)];
        ResponseRow high{}, low{};
        AddCrossoverResponse(CrossoverPass::HighPass, type.family, type.slot, 1000.0, high);
        AddCrossoverResponse(CrossoverPass::LowPass, type.family, type.slot, 1000.0, low);
        EXPECT_NEAR(high[kIndexOf1000Hz], c.atCorner, 0.005) << "high-pass code " << c.code;
        EXPECT_NEAR(low[kIndexOf1000Hz], c.atCorner, 0.005) << "low-pass code " << c.code;
        // A high-pass is checked a decade below its corner and a low-pass a decade above.
        EXPECT_NEAR(high[kIndexOf100Hz], c.decadeAway, 3.0) << "high-pass code " << c.code;
        EXPECT_NEAR(low[kIndexOf10kHz], c.decadeAway, 3.0) << "low-pass code " << c.code;
    }
}

TEST(ResponseMath, NoFilterLeavesTheRowAlone) {
    ResponseRow row;
    row.fill(2.5);
    const ResponseRow before = row;
    // Codes 0 and 1 select no filter, so they must add nothing.
    for (const int code : {0, 1}) {
        const CrossoverType t = CrossoverTypeTable[static_cast<std::size_t>(code)];
        AddCrossoverResponse(CrossoverPass::LowPass, t.family, t.slot, 1000.0, row);
    }
    // Outside the tables, and the 18 dB Linkwitz-Riley no code selects.
    AddCrossoverResponse(CrossoverPass::HighPass, CrossoverFamily::LinkwitzRiley, 2, 1000.0, row);
    // Slots 4 and -1 and family value 3 lie outside the tables; like the unused Linkwitz-Riley
    // slot, each must leave every point at 2.5.
    AddCrossoverResponse(CrossoverPass::HighPass, CrossoverFamily::Bessel, 4, 1000.0, row);
    AddCrossoverResponse(CrossoverPass::HighPass, CrossoverFamily::Bessel, -1, 1000.0, row);
    AddCrossoverResponse(CrossoverPass::HighPass, static_cast<CrossoverFamily>(3), 1, 1000.0, row);
    EXPECT_EQ(row, before);
}

TEST(ResponseMath, PeakingBandLevels) {
    ResponseRow flat{};
    AddBandResponse(1000.0, 0.7, 0.0, flat);
    // A 0 dB band must add exactly +0.0 at every point, not -0.0 or a tiny residue.
    for (const double level : flat) EXPECT_EQ(std::bit_cast<std::uint64_t>(level), 0u);

    ResponseRow peak{};
    AddBandResponse(1000.0f, 0.7f, 6.0f, peak);
    EXPECT_NEAR(peak[kIndexOf1000Hz], 6.0, 0.0005);
    // The row and index overload of YOfDb gives row 303 for 6 dB, matching the single-level
    // mapping in the pixel test.
    EXPECT_EQ(YOfDb(peak, kIndexOf1000Hz), 303);

    // The complex response, taken apart, gives the same levels.
    ComplexResponse h{};
    // Designing the biquad, evaluating it to a complex response and taking LevelDb of each point
    // must give the same bits as AddBandResponse.
    EvaluateBiquad(DesignBiquad(BiquadShape::Peaking, 1000.0f, 0.7f, 6.0f), h);
    for (std::size_t i = 0; i < kGridSize; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(LevelDb(h[i])), std::bit_cast<std::uint64_t>(peak[i])) << i;
    }
}

TEST(ResponseMath, CrossoverTypeOfCell) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float cell;
        std::optional<int> code;
    };
    // A cell in (-1, 10) yields its value cut toward zero (9.9 gives 9, -0.5 gives 0); -1, 10 and
    // beyond, NaN and the infinities yield no code.
    const Case cases[] = {{0.0f, 0}, {1.0f, 1},   {2.0f, 2},          {7.0f, 7},   {9.9f, 9},
                          {-0.5f, 0}, {-1.0f, {}}, {10.0f, {}},       {42.0f, {}}, {-7.0f, {}},
                          {nan, {}},  {inf, {}},   {-inf, {}},        {3e9f, {}}};
    for (const Case& c : cases) {
        EXPECT_EQ(CrossoverCodeOfCell(c.cell), c.code) << c.cell;
        const CrossoverType expected =
            c.code ? CrossoverTypeTable[static_cast<std::size_t>(*c.code)] : CrossoverType{CrossoverFamily::Bessel, 0};
        EXPECT_EQ(CrossoverTypeOfCell(c.cell), expected) << c.cell;
    }
    EXPECT_EQ(CrossoverTypeOfCell(9.0f), (CrossoverType{CrossoverFamily::LinkwitzRiley, 3}));
    EXPECT_EQ(CrossoverTypeOfCell(5.0f), (CrossoverType{CrossoverFamily::Bessel, 2}));
}

TEST(GraphPixels, XOfIndexAndYOfDb) {
    // Columns advance about 2.82 pixels per index: indices 36 to 395 are 359 steps over columns
    // 139 to 1151, which is 1012 pixels.
    const std::pair<int, int> columns[] = {{0, 38}, {35, 136}, {36, 139}, {395, 1151}, {419, 1219}};
    for (const auto& [i, x] : columns) EXPECT_EQ(XOfIndex(i), x) << i;
    // Row 350 is 0 dB at roughly 7.8 rows per dB; NaN, +inf and 1e300 go to INT_MIN and -inf and
    // -1e300 to INT_MAX, so such levels land off the top or bottom.
    const std::pair<double, int> rows[] = {{12, 257}, {6, 303}, {0, 350}, {-6, 397}, {-24, 537},
                                           {kNaN, INT_MIN}, {-kInf, INT_MAX}, {kInf, INT_MIN},
                                           {1e300, INT_MIN}, {-1e300, INT_MAX}};
    for (const auto& [level, y] : rows) EXPECT_EQ(YOfDb(level), y) << level;
}

TEST(GraphPixels, PointToBand) {
    for (int i = 36; i <= 395; ++i) {
        // A column maps back to its own index only for multiples of 50, where the column is a
        // whole number; every other column maps to the index before.
        const int expected = i % 50 == 0 ? i : i - 1;
        EXPECT_EQ(PointToBand(XOfIndex(i), 350).index, expected) << i;
    }
    EXPECT_EQ(PointToBand(XOfIndex(35), 350).index, 35);
    struct Case {
        int x, y, index;
        float gain;
    };
    // Columns clamp to indices 35..395 and rows to -24..12 dB; row 351 reads -0.1 dB and row 303
    // reads 6.1 dB.
    const Case cases[] = {
        {139, 350, 35, 0.0f},     {140, 351, 36, -0.1f},   {1152, 303, 395, 6.1f},  {5000, 257, 395, 12.0f},
        {0, 537, 35, -24.0f},     {700, 538, 234, -24.0f}, {700, 256, 234, 12.0f},  {700, 0, 234, 12.0f},
        {INT_MIN, INT_MIN, 35, 12.0f}, {INT_MAX, INT_MAX, 395, -24.0f},
    };
    for (const Case& c : cases) {
        const BandPoint p = PointToBand(c.x, c.y);
        EXPECT_EQ(p.index, c.index) << c.x;
        EXPECT_EQ(p.frequency, FrequencyTable[static_cast<std::size_t>(c.index)]);
        EXPECT_EQ(p.gain, c.gain) << c.y;
    }
}

}  // namespace
}  // namespace velotune
