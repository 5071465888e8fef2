// Equaliser text files: reading both formats, putting them onto a channel,
// and writing a channel back out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "eq/ChannelEq.h"
#include "eq/EqExport.h"
#include "eq/EqImport.h"
#include "eq/EqText.h"
#include "model/ValueTables.h"

namespace velotune::eq {
namespace {

// Fields follow the order used by the brace initialisers in the tables: number, on, kind,
// frequency, gain, q. An empty optional means the parse must leave that value unset; for number,
// it means the line had no band number.
struct ExpectedFilter {
    std::optional<int> number;
    bool on;
    FilterKind kind;
    std::optional<float> frequency, gain, q;
};

// One input text and everything ParseEqText must produce from it, compared field by field below.
struct ParseCase {
    const char* name;
    std::string text;
    std::vector<float> preamps;
    std::vector<ExpectedFilter> filters;
    std::vector<int> notUnderstood;  // line numbers
};

// Each case pins down one parse behaviour. Numbered and bare "Filter:" lines are kept, and a bare
// one has no number. "None" slots are dropped, and a Modal filter reads as Peaking. Comma decimals
// and kHz are scaled, so "1,5 kHz" becomes 1500. An unknown type such as XYZ is kept as Unknown. A
// line without a type, or a preamp that is no number, lands in notUnderstood. A value such as
// "abc" only leaves that value empty.
TEST(EqText, ParsesBothFormatsByWords) {
    const ParseCase cases[] = {
        {"parametric eq",
         "Preamp: -6.1 dB\n"
         "Filter 1: ON LSC Fc 105 Hz Gain 6.4 dB Q 0.70\n"
         "Filter 2: ON PK Fc 2263 Hz Gain 4.5 dB Q 1.41\n"
         "Filter: ON PK Fc 20 Hz Gain -1 dB Q 2\n",
         {-6.1f},
         {{1, true, FilterKind::Shelf, 105, 6.4f, 0.7f},
          {2, true, FilterKind::Peaking, 2263, 4.5f, 1.41f},
          {std::nullopt, true, FilterKind::Peaking, 20, -1, 2}},
         {}},
        {"room eq settings file with header, None slots and CRLF",
         "Filter Settings file\r\n\r\nRoom EQ V5.20.13\r\nDated: 01-Mar-2023 10:00:00\r\n\r\n"
         "Notes:\r\n\r\nEqualiser: Generic\r\nAverage 1\r\n"
         "Filter  1: ON  PK       Fc   63.0 Hz  Gain  -5.0 dB  Q  4.00\r\n"
         "Filter  2: ON  None\r\n"
         "Filter  3: OFF PK       Fc 1000   Hz  Gain   3.0 dB  Q  1.000\r\n"
         "Filter 20: ON  Modal    Fc   41.5 Hz  Gain -10.0 dB  Q 12.000 T60 target  300 ms\r\n",
         {},
         {{1, true, FilterKind::Peaking, 63, -5, 4},
          {3, false, FilterKind::Peaking, 1000, 3, 1},
          {20, true, FilterKind::Peaking, 41.5f, -10, 12}},
         {}},
        {"comma decimals, glued units, kHz, tabs, odd case",
         "preamp:-3,5dB\n"
         "filter 1:\ton\tpeq\tfc\t1,5\tkHz\tgain\t-2,25dB\tq\t0,7\n"
         "FILTER 2: ON hp Fc 80Hz\n"
         "Filter 3: ON LP Fc 12,5 kHz Q 0.707\n",
         {-3.5f},
         {{1, true, FilterKind::Peaking, 1500, -2.25f, 0.7f},
          {2, true, FilterKind::HighPass, 80, std::nullopt, std::nullopt},
          {3, true, FilterKind::LowPass, 12500, std::nullopt, 0.707f}},
         {}},
        {"comments skipped, garbage kept as not understood",
         "# made by hand\n; another comment\n// and another\n"
         "Channel:\n"
         "Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1\n"
         "\x01\x02 binary noise\n"
         "Filter 2: ON\n"
         "Preamp: loud\n"
         "Filter 3: ON XYZ Fc 100 Hz\n",
         {},
         {{1, true, FilterKind::Peaking, 100, 1, 1}, {3, true, FilterKind::Unknown, 100, std::nullopt, std::nullopt}},
         {4, 6, 7, 8}},
        {"a filter with a value that is no number lacks that value",
         "Filter 1: ON PK Fc abc Hz Gain 2 dB Q 1\n",
         {},
         {{1, true, FilterKind::Peaking, std::nullopt, 2, 1}},
         {}},
    };
    // SCOPED_TRACE tags every failure inside the loop with the case name.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const EqText eq = ParseEqText(c.text);
        std::vector<float> preamps;
        // Only the dB values are compared here; preamp sections are checked in
        // ChannelLinesStartSections.
        for (const EqPreamp& p : eq.preamps) preamps.push_back(p.db);
        EXPECT_EQ(preamps, c.preamps);
        // ASSERT stops the case on a count mismatch, so the index loop below never reads past
        // eq.filters.
        ASSERT_EQ(eq.filters.size(), c.filters.size());
        for (std::size_t i = 0; i < c.filters.size(); ++i) {
            const EqFilter& got = eq.filters[i];
            const ExpectedFilter& want = c.filters[i];
            // EXPECT_EQ on optional<float> compares exactly, so "0.70" must parse to the same
            // float as the literal 0.7f.
            EXPECT_EQ(got.number, want.number) << i;
            EXPECT_EQ(got.on, want.on) << i;
            EXPECT_EQ(got.kind, want.kind) << i;
            EXPECT_EQ(got.frequency, want.frequency) << i;
            EXPECT_EQ(got.gain, want.gain) << i;
            EXPECT_EQ(got.q, want.q) << i;
        }
        std::vector<int> lines;
        for (const EqLine& l : eq.notUnderstood) lines.push_back(l.line);
        EXPECT_EQ(lines, c.notUnderstood);
        // None of these texts may set bandNumbers.
        EXPECT_FALSE(eq.bandNumbers);
    }
}

TEST(EqText, ReadsUnitPrefixesExponentsAndBandwidths) {
    // Expected for values that overflow float during parsing or unit scaling.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* parameters;  // after "Filter 1: ON PK "
        std::optional<float> frequency;
        std::optional<float> q;
        // Empty when the line gives no bandwidth; otherwise compared through bandwidth->octaves().
        std::optional<double> octaves;
    };
    // Worked cases: only exactly three digits after a comma make it a thousands separator, so
    // "1,00" and "1,0000" read as 1. "5e" reads as 5. "1e38 kHz" overflows to infinity after the
    // ×1000, and "1e-400" underflows to 0. "BW/60 4,0" gives 4/60 octaves. A bandwidth replaces Q,
    // and "bw oct" with no number gives neither.
    const Case cases[] = {
        {"Fc 1k Hz Q 1", 1000, 1, std::nullopt},
        {"Fc 1.5 kHz Q 1", 1500, 1, std::nullopt},
        {"Fc 1.5kHz Q 1", 1500, 1, std::nullopt},
        {"Fc 1,5k Q 1", 1500, 1, std::nullopt},
        // Three digits after a comma: a thousands separator, as no band sits at 1.000 Hz.
        {"Fc 1,000 Hz Q 1", 1000, 1, std::nullopt},
        {"Fc 20,000.5Hz Q 1,5", 20000.5f, 1.5f, std::nullopt},
        {"Fc 1,000,000 Hz Q 1", 1e6f, 1, std::nullopt},
        {"Fc 1,00 Hz Q 1", 1, 1, std::nullopt},
        {"Fc 1,0000 Hz Q 1", 1, 1, std::nullopt},
        {"Fc 1e3 Hz Q 1", 1000, 1, std::nullopt},
        {"Fc 2.5E+3Hz Q 2e-1", 2500, 0.2f, std::nullopt},
        {"Fc 5e Hz Q 1", 5, 1, std::nullopt},
        // Kept as written: the import decides what to do with them.
        {"Fc -5 Hz Q 0", -5, 0, std::nullopt},
        {"Fc 1e39 Hz Q -inf", kInf, -kInf, std::nullopt},
        {"Fc 1e38 kHz Q 1e-400", kInf, 0, std::nullopt},
        {"Fc 100 Hz BW Oct 1.0", 100, std::nullopt, 1.0},
        {"Fc 100 Hz BW/60 4,0", 100, std::nullopt, 4.0 / 60.0},
        {"Fc 100 Hz bw oct", 100, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        // Every line ends in " Gain 1 dB", so the check at 154 proves the parameters before it do
        // not disturb the rest of the line.
        const EqText eq = ParseEqText(std::string("Filter 1: ON PK ") + c.parameters + " Gain 1 dB\n");
        ASSERT_EQ(eq.filters.size(), 1u);
        const EqFilter& f = eq.filters[0];
        EXPECT_EQ(f.frequency, c.frequency);
        EXPECT_EQ(f.q, c.q);
        // Presence is compared on its own because octaves() can only be called on a bandwidth that
        // exists.
        EXPECT_EQ(f.bandwidth.has_value(), c.octaves.has_value());
        if (f.bandwidth && c.octaves) {
            // EXPECT_DOUBLE_EQ allows a few ULPs, since 4.0 / 60.0 is not exact.
            EXPECT_DOUBLE_EQ(f.bandwidth->octaves(), *c.octaves);
        }
        EXPECT_EQ(f.gain, 1.0f);
    }
    // "NaN" and "nan" both parse, unlike "loud" earlier. NaN never compares equal, so std::isnan
    // is used instead of EXPECT_EQ.
    const EqText nan = ParseEqText("Filter 1: ON PK Fc NaN Hz Gain 1 dB Q 1\nPreamp: nan dB\n");
    EXPECT_TRUE(std::isnan(*nan.filters.at(0).frequency));
    EXPECT_TRUE(std::isnan(nan.preamps.at(0).db));
}

// LS/LSC/HS/HSC all become Shelf, with highShelf set for the H forms. A slope is read from a
// number followed by dB, whether spaced, glued, with "/oct", or glued to the type as in "LS12".
// Notch and band-pass filters report highShelf false.
TEST(EqText, ShelvesTellTheirSideAndSlope) {
    const struct {
        const char* line;
        FilterKind kind;
        bool high;
        std::optional<float> slope, frequency, gain, q;
    } cases[] = {
        {"Filter: ON LS 6dB Fc 80 Hz Gain 4 dB", FilterKind::Shelf, false, 6, 80, 4, std::nullopt},
        {"Filter: ON HSC 12 dB Fc 8 kHz Gain -3 dB", FilterKind::Shelf, true, 12, 8000, -3, std::nullopt},
        {"Filter: ON HS 4,5dB/oct Fc 8000 Hz Gain 2 dB", FilterKind::Shelf, true, 4.5f, 8000, 2, std::nullopt},
        {"Filter: ON LS12 Fc 100 Hz Gain 2 dB", FilterKind::Shelf, false, 12, 100, 2, std::nullopt},
        {"Filter: ON LSC Fc 100 Hz Gain 2 dB Q 0.5", FilterKind::Shelf, false, std::nullopt, 100, 2, 0.5f},
        // A number without dB after the type is no slope.
        {"Filter: ON LSC 6 Fc 100 Hz Gain 2 dB", FilterKind::Shelf, false, std::nullopt, 100, 2, std::nullopt},
        {"Filter: ON NO Fc 50 Hz Q 10", FilterKind::Notch, false, std::nullopt, 50, std::nullopt, 10},
        {"Filter: ON BP Fc 1 kHz Q 0.3", FilterKind::BandPass, false, std::nullopt, 1000, std::nullopt, 0.3f},
    };
    // Failures are tagged with the input line through operator<< instead of SCOPED_TRACE.
    for (const auto& c : cases) {
        const EqText eq = ParseEqText(std::string(c.line) + "\n");
        ASSERT_EQ(eq.filters.size(), 1u) << c.line;
        const EqFilter& f = eq.filters[0];
        EXPECT_EQ(f.kind, c.kind) << c.line;
        EXPECT_EQ(f.highShelf, c.high) << c.line;
        EXPECT_EQ(f.slope, c.slope) << c.line;
        EXPECT_EQ(f.frequency, c.frequency) << c.line;
        EXPECT_EQ(f.gain, c.gain) << c.line;
        EXPECT_EQ(f.q, c.q) << c.line;
    }
}

// A GraphicEQ line is all or nothing. Points are sorted by frequency, and one trailing ";" is
// accepted. A missing dB value, a zero frequency, inf, a unit, an empty ";;" entry or no points at
// all reject the whole line.
TEST(EqText, GraphicEqLinesAreCurvesOrNotUnderstood) {
    const struct {
        const char* line;
        std::vector<std::pair<float, float>> points;  // empty: not understood
    } cases[] = {
        {"GraphicEQ: 20 -1.5; 40 0; 10000 2.5", {{20, -1.5f}, {40, 0}, {10000, 2.5f}}},
        {"graphiceq:20 -1,5;40 0;", {{20, -1.5f}, {40, 0}}},
        {"GraphicEQ: 1000 1; 20 2", {{20, 2}, {1000, 1}}},
        {"GraphicEQ: 100 3", {{100, 3}}},
        {"GraphicEQ: 20 -1; 40", {}},
        {"GraphicEQ: 20 -1; 0 2", {}},
        {"GraphicEQ: 20 inf", {}},
        {"GraphicEQ: 20Hz 1dB", {}},
        {"GraphicEQ: 20 1;; 40 2", {}},
        {"GraphicEQ:", {}},
    };
    for (const auto& c : cases) {
        const EqText eq = ParseEqText(std::string("Channel: L\n") + c.line + "\n");
        if (c.points.empty()) {
            EXPECT_TRUE(eq.graphics.empty()) << c.line;
            // A rejected curve adds exactly one notUnderstood entry; the Channel line itself is
            // understood.
            EXPECT_EQ(eq.notUnderstood.size(), 1u) << c.line;
            continue;
        }
        ASSERT_EQ(eq.graphics.size(), 1u) << c.line;
        EXPECT_EQ(eq.graphics[0].line, 2) << c.line;
        EXPECT_EQ(eq.graphics[0].section, 0) << c.line;
        std::vector<std::pair<float, float>> points;
        for (const GraphicPoint& p : eq.graphics[0].points) points.emplace_back(p.hz, p.db);
        EXPECT_EQ(points, c.points) << c.line;
    }
}

// Filters and preamps before the first Channel line belong to kEverySection, and later ones to the
// latest section, counted from 0. Names are trimmed, so "  R C " becomes "R C". FindSection
// ignores case but matches the whole name, so "R" finds nothing.
TEST(EqText, ChannelLinesStartSections) {
    const EqText eq = ParseEqText(
        "Preamp: -3 dB\n"
        "Filter: ON PK Fc 50 Hz Gain 1 dB Q 1\n"
        "Channel: L\n"
        "Preamp: -1 dB\n"
        "Filter: ON PK Fc 100 Hz Gain 2 dB Q 1\n"
        "Channel:   R C \n"
        "Filter: ON PK Fc 200 Hz Gain 3 dB Q 1\n");
    ASSERT_EQ(eq.sections.size(), 2u);
    EXPECT_EQ(eq.sections[0].name, "L");
    EXPECT_EQ(eq.sections[1].name, "R C");
    // "Channel:   R C" is the sixth line of the text, counting from 1.
    EXPECT_EQ(eq.sections[1].line, 6);
    std::vector<int> filterSections;
    for (const EqFilter& f : eq.filters) filterSections.push_back(f.section);
    EXPECT_EQ(filterSections, (std::vector<int>{kEverySection, 0, 1}));
    ASSERT_EQ(eq.preamps.size(), 2u);
    EXPECT_EQ(eq.preamps[0].section, kEverySection);
    EXPECT_EQ(eq.preamps[1].section, 0);
    EXPECT_EQ(FindSection(eq, "r c"), 1);
    EXPECT_EQ(FindSection(eq, "l"), 0);
    EXPECT_EQ(FindSection(eq, "R"), std::nullopt);
}

// The bytes a Windows editor saves as "Unicode" (UTF-16 with its mark).
std::string Utf16(std::u16string_view text, bool bigEndian) {
    // The byte order mark comes first. Each UTF-16 code unit then adds two bytes, and a character
    // outside the BMP arrives as two surrogate units.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t u : text) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        // The bytes of each unit are written high-first for big-endian and low-first otherwise.
        out += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

TEST(EqText, ReadsUtf16WithItsByteOrderMark) {
    // Mixes a comma decimal, CRLF endings and non-ASCII text, including one character that needs a
    // surrogate pair.
    const std::u16string text = u"Preamp: -6,1 dB\r\nFilter 1: ON PK Fc 105 Hz Gain 6.4 dB Q 0.70\r\nGr\u00F6\u00DFe \U0001F50A\r\n";
    // The third line is not understood, so its text is kept: converted to UTF-8, with the CR
    // removed.
    const std::string utf8 = "Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x94\x8A";
    // Both byte orders must give identical results.
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        const EqText eq = ParseEqText(Utf16(text, bigEndian));
        ASSERT_EQ(eq.filters.size(), 1u);
        EXPECT_EQ(eq.filters[0].frequency, 105.0f);
        EXPECT_EQ(eq.filters[0].q, 0.7f);
        ASSERT_EQ(eq.preamps.size(), 1u);
        EXPECT_EQ(eq.preamps[0].db, -6.1f);
        ASSERT_EQ(eq.notUnderstood.size(), 1u);
        EXPECT_EQ(eq.notUnderstood[0].text, utf8);
    }
    // Half a surrogate pair and an odd last byte are no reason to stop.
    const EqText broken = ParseEqText(Utf16(u"x\xD800\nFilter: ON PK Fc 1 kHz Gain 1 dB Q 1\n", false) + "\x41");
    ASSERT_EQ(broken.filters.size(), 1u);
    ASSERT_EQ(broken.notUnderstood.size(), 2u);
    // The unpaired surrogate is replaced by a fixed three-byte sequence. At 277, the odd final
    // byte becomes a line of its own made of the same sequence.
    EXPECT_EQ(broken.notUnderstood[0].text, "x\xEF\xBF\xBD");
    EXPECT_EQ(broken.notUnderstood[1].text, "\xEF\xBF\xBD");
}

// std::to_string prints six decimals, so 3.14f arrives as "3.140000"; the parser must accept long
// decimals.
std::string Peaking(int n, float fc, float gain, float q) {
    return "Filter " + std::to_string(n) + ": ON PK Fc " + std::to_string(fc) + " Hz Gain " + std::to_string(gain) +
           " dB Q " + std::to_string(q) + "\n";
}

// cells is taken by value, so the caller's record is untouched; the default start is
// FactoryMode(0).
CellValues Applied(const EqImport& import, CellValues cells = FactoryMode(0)) {
    ApplyWrites(import.writes, cells);
    return cells;
}

float Cell(const CellValues& cells, int n) { return cells[static_cast<std::size_t>(n)]; }

// Filters given as 8000, 105 and 5 Hz fill bands in rising frequency, not file order. Each value
// is snapped to the tables and clamped to their ranges.
TEST(EqImport, PeakingFiltersFillBandsByFrequencySnappedLikeACommit) {
    const std::string text = "Preamp: -6.26 dB\n" + Peaking(1, 8000, 3.14f, 2.07f) + Peaking(2, 105, 30, 0.1f) +
                             Peaking(3, 5, -11.96f, 200);
    const EqImport import = MapEqToChannel(ParseEqText(text), ChannelId::TrebleOutput);
    ASSERT_TRUE(import.usable());
    // All three filters count as set, including those whose values had to be clamped.
    EXPECT_EQ(import.filtersSet, 3);
    const CellValues cells = Applied(import);
    // The channel index the cell helpers use for the Treble Output in this test.
    const int c = 1;
    // Band 1: 5 Hz -> 20.1 Hz, -11.96 dB -> -12.0, Q 200 -> 128.
    EXPECT_EQ(Cell(cells, BandFrequencyCell(c, 1)), 20.1f);
    // Compared against the table entry rather than a literal, so the float matches the table
    // exactly.
    EXPECT_EQ(Cell(cells, BandGainCell(c, 1)), GainTable[120]);
    EXPECT_EQ(Cell(cells, BandQCell(c, 1)), 128.0f);
    // Band 2: 105 Hz, gain clamped to +12, Q 0.1 -> 0.4.
    EXPECT_EQ(Cell(cells, BandFrequencyCell(c, 2)), 105.0f);
    EXPECT_EQ(Cell(cells, BandGainCell(c, 2)), 12.0f);
    // A Q of 0.1 is below the table and is raised to its smallest value, 0.4.
    EXPECT_EQ(Cell(cells, BandQCell(c, 2)), 0.4f);
    // Band 3: 8000 Hz, 3.1 dB, Q 2.1.
    EXPECT_EQ(Cell(cells, BandFrequencyCell(c, 3)), 8000.0f);
    EXPECT_EQ(Cell(cells, BandGainCell(c, 3)), GainTable[271]);
    EXPECT_EQ(Cell(cells, BandQCell(c, 3)), 2.1f);
    // Bands 4..10: 0 dB, Q 0.7, at their reset frequencies.
    for (int b = 4; b <= kBandCount; ++b) {
        EXPECT_EQ(Cell(cells, BandGainCell(c, b)), 0.0f) << b;
        EXPECT_EQ(Cell(cells, BandQCell(c, b)), 0.7f) << b;
        EXPECT_EQ(Cell(cells, BandFrequencyCell(c, b)), ChannelLayoutOf(ChannelId::TrebleOutput).resetFrequency(b - 1)) << b;
    }
    // The preamp becomes the Treble level, to the nearest 0.5 dB.
    EXPECT_EQ(Cell(cells, cell::kTrebleLevel), -6.5f);
    // The Input's level keeps its -10 dB, so the preamp reached only the target channel's level.
    EXPECT_EQ(Cell(cells, cell::kInputLevel), -10.0f);
    // Nothing outside the channel's bands and level.
    for (const CellWrite& w : import.writes) EXPECT_EQ(EqChannelOfCell(w.cell), ChannelId::TrebleOutput) << w.cell;
}

TEST(EqImport, MoreThanTenPeakingFiltersKeepTheLargestGains) {
    std::string text;
    // Twelve filters at rising frequencies; the gains 1..12 dB alternate in sign.
    for (int n = 1; n <= 12; ++n) text += Peaking(n, 100.0f * static_cast<float>(n), (n % 2 ? 1.0f : -1.0f) * n, 1);
    for (const ChannelId channel : {ChannelId::Input, ChannelId::BassOutput}) {
        const EqImport import = MapEqToChannel(ParseEqText(text), channel);
        // The Bass Output has one locked band, so only nine bands are free.
        const int room = channel == ChannelId::BassOutput ? 9 : 10;
        EXPECT_EQ(import.filtersSet, room);
        const CellValues cells = Applied(import);
        const int c = static_cast<int>(channel);
        // The smallest |gain| (1, 2 and, on the Bass Output, 3 dB) are left out.
        std::vector<float> gains;
        for (int b = 1; b <= kBandCount; ++b) {
            // The locked band is skipped because its gain does not come from the import.
            if (b - 1 == ChannelLayoutOf(channel).lockedBand) continue;
            gains.push_back(std::fabs(Cell(cells, BandGainCell(c, b))));
        }
        std::vector<float> expected;
        // Frequency rises with n and |gain| equals n. Kept bands therefore read 3..12 on the Input
        // (room 10) and 4..12 on the Bass Output (room 9).
        for (int g = 12 - room + 1; g <= 12; ++g) expected.push_back(static_cast<float>(g));
        EXPECT_EQ(gains, expected);
        int skipped = 0;
        // Each dropped filter contributes one report entry mentioning "largest gain".
        for (const ReportEntry& e : import.report) skipped += e.outcome.find("largest gain") != std::string::npos;
        EXPECT_EQ(skipped, 12 - room);
    }
    // The Bass Output's locked band 2 is never written.
    const EqImport bass = MapEqToChannel(ParseEqText(text), ChannelId::BassOutput);
    for (const CellWrite& w : bass.writes) {
        EXPECT_TRUE(w.cell < BandGainCell(2, 2) || w.cell > BandQCell(2, 2)) << w.cell;
    }
}

// A peaking filter plus four crossover lines. An 80 Hz HP snaps to 80.3, and a 30 kHz LP is
// clamped to 20 kHz. The Input has neither crossover, the Treble Output has a high-pass only, and
// the Bass Output has both.
TEST(EqImport, HighAndLowPassOnEachChannel) {
    const std::string text = Peaking(1, 1000, 3, 1) +
                             "Filter 2: ON HP Fc 80 Hz\n"
                             "Filter 3: ON LP Fc 30000 Hz Q 0.71\n"
                             "Filter 4: ON HPQ Fc 100 Hz Q 0.5\n"
                             "Filter 5: ON HP Fc 90 Hz\n";
    struct Case {
        ChannelId channel;
        std::optional<float> highPass, lowPass;
    };
    const Case cases[] = {
        {ChannelId::Input, std::nullopt, std::nullopt},
        {ChannelId::TrebleOutput, 80.3f, std::nullopt},
        {ChannelId::BassOutput, 80.3f, 20000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.channel));
        const EqImport import = MapEqToChannel(ParseEqText(text), c.channel);
        const CellValues cells = Applied(import);
        const ChannelLayout& layout = ChannelLayoutOf(c.channel);
        EXPECT_EQ(layout.highPass.has_value(), c.highPass.has_value());
        EXPECT_EQ(layout.lowPass.has_value(), c.lowPass.has_value());
        if (c.highPass) {
            EXPECT_EQ(Cell(cells, layout.highPass->frequency), *c.highPass);
            EXPECT_EQ(Cell(cells, layout.highPass->type), 3.0f);
        }
        if (c.lowPass) {
            EXPECT_EQ(Cell(cells, layout.lowPass->frequency), *c.lowPass);
            EXPECT_EQ(Cell(cells, layout.lowPass->type), 3.0f);
        }
        const int crossovers = (c.highPass ? 1 : 0) + (c.lowPass ? 1 : 0);
        // The one peaking filter plus one per crossover the channel has.
        EXPECT_EQ(import.filtersSet, 1 + crossovers);
        // Every line has its outcome: set, or why not.
        ASSERT_GE(import.report.size(), 5u);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(import.report[i].outcome.empty()) << i;
        // Filter 4 (HPQ with Q 0.5) names "12dB Butterworth" in its outcome exactly on channels
        // with a high-pass.
        EXPECT_EQ(import.report[3].outcome.find("12dB Butterworth") != std::string::npos, c.highPass.has_value());
        // Filter 5, a second HP, is reported skipped on all three channels.
        EXPECT_NE(import.report[4].outcome.find("skipped"), std::string::npos);
    }
}

TEST(EqImport, NoUsableFilterChangesNothing) {
    // An empty text; only a shelf and an OFF filter; a None slot plus garbage; a peaking filter
    // without a Q.
    const char* texts[] = {
        "",
        "Preamp: -3 dB\nFilter 1: ON LSC Fc 105 Hz Gain 6.4 dB Q 0.7\nFilter 2: OFF PK Fc 100 Hz Gain 1 dB Q 1\n",
        "Filter 1: ON None\nhello world\n",
        "Filter 1: ON PK Fc 100 Hz Gain 1 dB\n",
    };
    for (const char* text : texts) {
        const EqImport import = MapEqToChannel(ParseEqText(text), ChannelId::Input);
        // Each text must leave the import unusable, with no writes, a "nothing changed" report and
        // no entry marked applied.
        EXPECT_FALSE(import.usable()) << text;
        EXPECT_TRUE(import.writes.empty()) << text;
        EXPECT_NE(ReportText(import).find("nothing changed"), std::string::npos) << text;
        for (const ReportEntry& e : import.report) EXPECT_FALSE(e.applied) << e.requested;
    }
}

// A unit no parameter takes is named in the report, and its filter is not
// used with a value of unknown meaning.
TEST(EqImport, UnknownUnitsAreReportedNotIgnored) {
    const EqText eq = ParseEqText("Filter 1: ON PK Fc 100 foo Gain 1 dB Q 1\n"
                                  "Filter 2: ON PK Fc 200 Hz Gain 2 dBs Q 1\n"
                                  "Filter 3: ON PK Fc 300Hz Gain 3 dB Q 1\n");
    ASSERT_EQ(eq.filters.size(), 3u);
    // Reading goes on past the unknown unit, as 419 checks.
    EXPECT_EQ(eq.filters[0].unknownUnit, "foo");
    EXPECT_EQ(eq.filters[0].gain, 1.0f);  // the rest of the line is still read
    // The unit is reported lower-cased: "dBs" becomes "dbs".
    EXPECT_EQ(eq.filters[1].unknownUnit, "dbs");
    // A unit glued to its number, as in "300Hz", is known.
    EXPECT_FALSE(eq.filters[2].unknownUnit);
    const EqImport import = MapEqToChannel(eq, ChannelId::Input);
    const std::string report = ReportText(import);
    // A skipped filter's report line lists the parameters it did read, then the reason.
    EXPECT_NE(report.find("Filter 1: PK Gain 1 dB Q 1 -> skipped: unknown unit \"foo\""), std::string::npos)
        << report;
    EXPECT_NE(report.find("skipped: unknown unit \"dbs\""), std::string::npos) << report;
    // Only filter 3, with known units, is set.
    EXPECT_EQ(import.filtersSet, 1);
}

TEST(EqImport, GarbageIsReportedWithinBounds) {
    std::string text = Peaking(1, 100, 1, 1);
    for (int i = 0; i < 1000; ++i) text += "noise " + std::to_string(i) + "\n";
    const EqImport import = MapEqToChannel(ParseEqText(text), ChannelId::Input);
    EXPECT_TRUE(import.usable());
    EXPECT_LT(import.report.size(), 30u);
    // All but 20 of the 1000 noise lines are folded into a single count, keeping the report under
    // 30 entries.
    EXPECT_NE(ReportText(import).find("980 more lines not understood"), std::string::npos);
}

// A cell record with every band of every channel somewhere unusual.
CellValues Edited() {
    // Starts from FactoryMode(2), so the round trip below is not starting from the import's
    // default cells.
    CellValues cells = FactoryMode(2);
    for (int c = 0; c < kChannelCount; ++c) {
        for (int b = 1; b <= kBandCount; ++b) {
            // Descending frequencies, so band order and frequency order differ.
            cells[BandFrequencyCell(c, b)] = FrequencyTable[static_cast<std::size_t>(380 - 30 * b - c)];
            // The modulo keeps the gain index within 0..360 and, on the next line, the Q index
            // within 0..100.
            cells[BandGainCell(c, b)] = GainTable[static_cast<std::size_t>((37 * b + 11 * c) % 361)];
            cells[BandQCell(c, b)] = QTable[static_cast<std::size_t>((13 * b + c) % 101)];
        }
        // Cells 0 to kChannelCount - 1 receive -20.5 + c.
        cells[c] = -20.5f + static_cast<float>(c);
    }
    cells[cell::kTrebleHighPassType] = 3;
    cells[cell::kTrebleHighPassFrequency] = 120;
    // Type 8 is exported only as a comment (see 489), so the import must leave it untouched.
    cells[cell::kBassHighPassType] = 8;
    cells[cell::kBassLowPassType] = 3;
    cells[cell::kBassLowPassFrequency] = 2520;
    return cells;
}

TEST(EqExport, ImportsBackToTheSameCells) {
    const CellValues start = Edited();
    for (int c = 0; c < kChannelCount; ++c) {
        const auto channel = static_cast<ChannelId>(c);
        SCOPED_TRACE(c);
        // Export -> import onto factory cells gives the exported channel's cells.
        const std::string text = ExportEqText(start, channel);
        const EqImport back = MapEqToChannel(ParseEqText(text), channel);
        ASSERT_TRUE(back.usable()) << text;
        CellValues target = FactoryMode(0);
        // The import never writes the locked band, so the target gets the start values for it
        // first.
        const int locked = ChannelLayoutOf(channel).lockedBand;
        if (locked >= 0) {
            for (int n = BandGainCell(c, locked + 1); n <= BandQCell(c, locked + 1); ++n) target[n] = start[n];
        }
        // The Bass Output's high-pass is no 12 dB Butterworth: the import leaves it alone.
        target[cell::kBassHighPassType] = start[cell::kBassHighPassType];
        const CellValues imported = Applied(back, target);
        // Only cells owned by the exported channel are compared.
        for (int n = 0; n < kCellCount; ++n) {
            const std::optional<ChannelId> owner = EqChannelOfCell(n);
            if (owner == channel) {
                EXPECT_EQ(imported[n], start[n]) << "cell " << n;
            }
        }
        // Import -> export -> import gives the same cells again.
        const std::string again = ExportEqText(imported, channel);
        // Identical text proves that snapping an exported value again does not move it.
        EXPECT_EQ(again, text);
        // Importing the same text onto its own result must change nothing.
        EXPECT_EQ(Applied(MapEqToChannel(ParseEqText(again), channel), imported), imported);
    }
    // A crossover that is no 12 dB Butterworth is a comment and stays as it was.
    const std::string bass = ExportEqText(start, ChannelId::BassOutput);
    // 20.1 Hz was not set by Edited, so it comes from FactoryMode(2).
    EXPECT_NE(bass.find("# High-pass: 24dB Butterworth at 20.1 Hz"), std::string::npos) << bass;
    // The low-pass at 2520 Hz is exported as a filter line without decimals.
    EXPECT_NE(bass.find("Filter 12: ON LP Fc 2520 Hz"), std::string::npos) << bass;
    EXPECT_NE(bass.find("# Band 2 (locked"), std::string::npos) << bass;
}

TEST(EqExport, AForeignFileRoundTripsThroughVelotune) {
    const std::string text = "Preamp: -6.1 dB\n" + Peaking(1, 3000, -4, 2.2f) + Peaking(2, 40, 5, 0.9f) +
                             "Filter 3: ON LSC Fc 105 Hz Gain 6.4 dB Q 0.70\n" + Peaking(4, 400, 2.5f, 4);
    for (int c = 0; c < kChannelCount; ++c) {
        const auto channel = static_cast<ChannelId>(c);
        // The first import starts from FactoryMode(0) and the second from FactoryMode(1). Equal
        // results show the exported text alone fixes every channel-owned cell.
        const CellValues first = Applied(MapEqToChannel(ParseEqText(text), channel));
        const CellValues second =
            Applied(MapEqToChannel(ParseEqText(ExportEqText(first, channel)), channel), FactoryMode(1));
        for (int n = 0; n < kCellCount; ++n) {
            if (EqChannelOfCell(n) == channel) {
                EXPECT_EQ(second[n], first[n]) << c << " cell " << n;
            }
        }
    }
}

}  // namespace
}  // namespace velotune::eq
