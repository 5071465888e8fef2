/*
 * Tests ValueFormat's tables and text helpers. Table entries must be the floats nearest their
 * decimals, and FormatValue must match printf in the C locale for 0, 1 and 2 decimals. Edge cases
 * are covered for TrimDecimals, ParseNumber and FormatGeneral, and a comma-decimal locale must
 * change none of their results. The tests also pin down NearestIndex's float distances, ties and
 * count limit, GainIndexOf's exact matching, and the order and precision of the clamp and step
 * helpers. FormatKind values 0, 1 and 2 stand for Whole, Tenths and Hundredths, and serve directly
 * as the number of decimals.
 */
#include "model/ValueFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace velotune {
namespace {

// from_chars ignores the locale and gives the float nearest the decimal text. On a parse failure v
// stays 0.
float ParseFloat(const std::string& text) {
    float v = 0.0f;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// Uses the process's current C locale. The tests call it only while that locale is "C".
std::string PrintfInCLocale(double v, int decimals) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    return buffer;
}

TEST(ValueTables, EntriesAreTheFloatsNearestToTheirDecimals) {
    // k = 0..360 writes the gains -24.0 to 12.0 in tenths: k = 0 gives "-24.0", k = 240 gives
    // "0.0" and k = 360 gives "12.0". abs drops the sign, so the minus is added back for k < 240.
    for (int k = 0; k <= 360; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "%s%d.%d", k < 240 ? "-" : "", std::abs(k - 240) / 10,
                      std::abs(k - 240) % 10);
        // Bits are compared so that even a one-ulp difference from the nearest float fails.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(GainTable[k]),
                  std::bit_cast<std::uint32_t>(ParseFloat(text)))
            << text;
    }
    EXPECT_EQ(FrequencyTable[0], 10.0f);
    EXPECT_EQ(FrequencyTable[60], 31.9f);
    EXPECT_EQ(FrequencyTable[97], 65.0f);
    EXPECT_EQ(FrequencyTable[360], 10300.0f);
    EXPECT_EQ(QTable[99], 121.0f);
    EXPECT_EQ(BandMarkerLabels[9], "10");
    EXPECT_EQ(BandMarkerLabels[11], "L");
}

struct FormatCase {
    float value;
    FormatKind kind;
    const char* text;
};

TEST(FormatValue, ExactTexts) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Tenths drops the sign of a zero text: -0.04 and -0.0 print "0", not printf's "-0.0", while
    // plain 0.0 prints "0.0". Hundredths and Whole keep the sign ("-0.00", "-0"). A kind outside
    // 0..2 gives an empty text.
    const FormatCase cases[] = {
        {-0.04f, FormatKind::Tenths, "0"},
        {-0.0f, FormatKind::Tenths, "0"},
        {0.0f, FormatKind::Tenths, "0.0"},
        {2.26f, FormatKind::Tenths, "2.3"},
        {-0.04f, FormatKind::Hundredths, "-0.04"},
        {-0.004f, FormatKind::Hundredths, "-0.00"},
        {-0.4f, FormatKind::Whole, "-0"},
        {2.5f, FormatKind::Whole, "2"},  // exact ties go to even, as printf
        {3.5f, FormatKind::Whole, "4"},
        {0.25f, FormatKind::Tenths, "0.2"},
        {0.125f, FormatKind::Hundredths, "0.12"},
        {20600.0f, FormatKind::Whole, "20600"},
        {0.7f, FormatKind::Hundredths, "0.70"},
        {-24.0f, FormatKind::Tenths, "-24.0"},
        {1e30f, FormatKind::Whole, "1000000015047466219876688855040"},
        {nan, FormatKind::Tenths, "nan"},
        {-inf, FormatKind::Hundredths, "-inf"},
        {1.0f, static_cast<FormatKind>(3), ""},
        {1.0f, static_cast<FormatKind>(-1), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatValue(c.value, c.kind), c.text) << c.value << " kind " << static_cast<int>(c.kind);
    }
}

// printf in the "C" locale is the definition; compare over many floats.
TEST(FormatValue, MatchesPrintfInTheCLocale) {
    // A fixed seed keeps the random part the same on every run. The list holds -30.000..30.000 in
    // thousandths (60001 values) plus 100000 arbitrary bit patterns, NaNs and infinities among
    // them.
    std::mt19937 random(7);
    std::vector<float> values;
    for (int i = -30000; i <= 30000; ++i) values.push_back(static_cast<float>(i) / 1000.0f);
    for (int i = 0; i < 100000; ++i) values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
    for (const float v : values) {
        for (int d = 0; d <= 2; ++d) {
            std::string expected = PrintfInCLocale(v, d);
            // The one agreed difference from printf: Tenths prints "0" where printf prints "-0.0".
            if (d == 1 && expected == "-0.0") expected = "0";
            // ASSERT stops at the first mismatch instead of reporting thousands.
            ASSERT_EQ(FormatValue(v, static_cast<FormatKind>(d)), expected) << v;
        }
    }
}

TEST(TrimDecimals, CutsToTheShownText) {
    struct Case {
        float in;
        FormatKind kind;
        float out;
    };
    // -0.04 trims to +0.0, checked by its bits, matching the shown text "0".
    const Case cases[] = {
        {-0.04f, FormatKind::Tenths, 0.0f},
        {2.26f, FormatKind::Tenths, 2.3f},
        {12.04f, FormatKind::Tenths, 12.0f},
        {-23.96f, FormatKind::Tenths, -24.0f},
        {0.705f, FormatKind::Hundredths, 0.70f},  // 0.705f lies below 0.705
        {99.5f, FormatKind::Whole, 100.0f},
    };
    for (const auto& c : cases) {
        float v = c.in;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(TrimDecimals(v, c.kind)), std::bit_cast<std::uint32_t>(c.out))
            << c.in;
        // TrimDecimals also writes the trimmed value back into its argument.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(c.out));
    }
    float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN stays NaN, and an unknown kind leaves the value as it was.
    EXPECT_TRUE(std::isnan(TrimDecimals(nan, FormatKind::Tenths)));
    float kept = 1.234f;
    EXPECT_EQ(TrimDecimals(kept, static_cast<FormatKind>(7)), 1.234f);
}

// A Qt program takes its locale from the environment; a comma-decimal locale
// must not change a single text or parse.
TEST(FormatValue, IgnoresACommaDecimalLocale) {
    // The first installed locale from this list is used. Without any, the test is skipped.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    const char* chosen = nullptr;
    for (const char* name : names) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) GTEST_SKIP() << "no comma-decimal locale installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    // Confirms the chosen locale really prints a decimal comma; otherwise the test would prove
    // nothing.
    const bool commaLocale = std::string(probe) == "2,5";
    float trimmed = 2.26f;
    TrimDecimals(trimmed, FormatKind::Tenths);
    const std::string tenths = FormatValue(2.26f, FormatKind::Tenths);
    const std::string hundredths = FormatValue(-1234.5f, FormatKind::Hundredths);
    const std::optional<float> typed = ParseNumber("0.7");
    const std::string general = FormatGeneral(0.7f);
    // Every call ran under the comma locale, and the results were kept. The locale goes back to
    // "C" before any assertion, so a failed check cannot leave later tests in it.
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(commaLocale) << chosen << " prints " << probe;
    EXPECT_EQ(tenths, "2.3");
    EXPECT_EQ(hundredths, "-1234.50");
    EXPECT_EQ(trimmed, 2.3f);
    EXPECT_EQ(typed, 0.7f);
    EXPECT_EQ(general, "0.7");
}

// These texts match printf's %g: six significant digits, trailing zeros dropped, and exponent form
// for 1234567.
TEST(FormatGeneral, SixSignificantDigitsWithoutTrailingZeros) {
    const struct {
        float value;
        const char* text;
    } cases[] = {{63.0f, "63"}, {0.7f, "0.7"}, {-2.0f, "-2"}, {20000.0f, "20000"},
                 {1.0f / 3.0f, "0.333333"}, {19.7f, "19.7"}, {0.0f, "0"}, {1234567.0f, "1.23457e+06"}};
    for (const auto& c : cases) EXPECT_EQ(FormatGeneral(c.value), c.text) << c.value;
}

TEST(ParseNumber, TypedTexts) {
    const struct {
        const char* text;
        std::optional<float> value;
    } cases[] = {
        {"12", 12.0f},     {" -0.7 ", -0.7f},  {"+3.", 3.0f},         {".5", 0.5f},
        {"1e3", 1000.0f},  {"\t50\t", 50.0f}, {"", std::nullopt},    {"  ", std::nullopt},
        {"abc", std::nullopt}, {"12abc", std::nullopt}, {"0,7", std::nullopt},
        {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt},
        {"-", std::nullopt}, {"1e39", std::nullopt}, {"--1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(NearestIndex, FloatDistancesAndTies) {
    struct Case {
        std::span<const float> table;
        float value;
        std::size_t count;
        int index;
    };
    const std::array<float, 3> tie{1.0f, 2.0f, 3.0f};
    const Case cases[] = {
        {FrequencyTable, 20.3f, 420, 36},  // both 0.2 away in decimal; not as floats
        {FrequencyTable, 19.9f, 420, 35},
        {FrequencyTable, 20.0f, 420, 36},  // 19.7 and 20.1: 0.3 vs 0.1
        {FrequencyTable, 15000.0f, 420, 380},
        {FrequencyTable, 40000.0f, 396, 395},  // the count limits the search
        {FrequencyTable, 1.0f, 0, 0},
        {FrequencyTable, std::numeric_limits<float>::quiet_NaN(), 420, 0},
        {GainTable, 12.0f, 361, 360},
        {GainTable, 11.94f, 361, 359},
        {GainTable, -30.0f, 361, 0},
        {QTable, 128.0f, 101, 100},
        {QTable, 124.0f, 101, 99},
        {QTable, 500.0f, 5000, 100},  // a count past the end stays inside the table
        {tie, 1.5f, 3, 0},            // equal float distances: the lower index
        {tie, 2.5f, 3, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NearestIndex(c.table, c.value, c.count), c.index) << c.value;
    }
}

// GainIndexOf sets index and returns it only on an exact table match; otherwise it returns index
// unchanged. So 11.95 returns the 360 left by the previous call.
TEST(GainIndexOf, ExactMatchOnly) {
    int index = 17;
    EXPECT_EQ(GainIndexOf(12.0f, index), 360);
    EXPECT_EQ(index, 360);
    EXPECT_EQ(GainIndexOf(11.95f, index), 360);
    // -0.0 compares equal to 0.0, so it finds the zero entry.
    EXPECT_EQ(GainIndexOf(-0.0f, index), kGainIndexOfZero);
    index = 5;
    EXPECT_EQ(GainIndexOf(std::numeric_limits<float>::quiet_NaN(), index), 5);
    index = 5;  // 0.1 as a double is no table entry
    EXPECT_EQ(GainIndexOf(static_cast<float>(0.1 + 1e-7), index), 5);
}

TEST(ClampAndStep, OrderOfTestsAndPrecision) {
    int i = 34;
    EXPECT_EQ(ClampIndex(i, 35, 396), 35);
    i = 397;
    EXPECT_EQ(ClampIndex(i, 35, 396), 396);
    i = 0;
    // With low 10 above high 5, 0 is first raised to 10 and then cut to 5, which shows the low
    // bound is tested first.
    EXPECT_EQ(ClampIndex(i, 10, 5), 5);  // low first, then high

    float v = -70.0f;
    EXPECT_EQ(ClampValue(v, -68.0f, 0.0f), -68.0f);
    v = 5001.0f;
    EXPECT_EQ(ClampValue(v, 10.0f, 5000.0f), 5000.0f);
    v = std::numeric_limits<float>::quiet_NaN();
    // NaN fails both comparisons and passes through unchanged.
    EXPECT_TRUE(std::isnan(ClampValue(v, 10.0f, 5000.0f)));

    v = 0.0f;
    for (int k = 0; k < 10; ++k) StepTenth(v, true);
    // Ten float steps of 0.1 overshoot 1.0, yet the text still shows "1.0".
    EXPECT_GT(v, 1.0f);
    EXPECT_EQ(FormatValue(v, FormatKind::Tenths), "1.0");
    const float before = v;
    // The down step is computed in double and rounded to float once.
    EXPECT_EQ(StepTenth(v, false), static_cast<float>(static_cast<double>(before) - 0.1));

    // 16777216 is 2^24, where neighbouring floats are 2 apart, so +1 rounds back to it. -1 reaches
    // 16777215, where the spacing is 1.
    v = 16777216.0f;  // single precision: +1 is lost
    EXPECT_EQ(StepValue(v, 1.0f, true), 16777216.0f);
    EXPECT_EQ(StepValue(v, 1.0f, false), 16777215.0f);
}

}  // namespace
}  // namespace velotune
