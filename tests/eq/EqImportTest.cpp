// Putting an equaliser file onto a channel: values no setting can take,
// bandwidths, sections, preamps, crossover-only files, and a report that is
// safe to print.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "eq/ChannelEq.h"
#include "eq/EqExport.h"
#include "eq/EqImport.h"
#include "eq/EqText.h"
#include "eq/PrintableText.h"

namespace velotune::eq {
namespace {

// Index of the treble output channel, as BandFrequencyCell and its relatives expect.
constexpr int kTreble = static_cast<int>(ChannelId::TrebleOutput);
// A valid filter appended after each bad line, so filtersSet == 1 proves that the bad line set
// nothing.
const std::string kGoodFilter = "Filter: ON PK Fc 1000 Hz Gain 3 dB Q 1\n";

CellValues Applied(const EqImport& import, CellValues cells = FactoryMode(0)) {
    ApplyWrites(import.writes, cells);
    return cells;
}

// Compares the raw bytes, so +0.0 and -0.0 count as different even though == treats them as equal.
bool SameBits(const CellValues& a, const CellValues& b) { return std::memcmp(a.data(), b.data(), sizeof a) == 0; }

TEST(EqImport, ValuesNoSettingCanTakeAreSkippedWithTheirReason) {
    struct Case {
        const char* line;
        const char* reason;
    };
    // The bad line always comes first, so report.front() is its entry. The cases cover a zero or
    // negative value, an overflow to infinity, NaN and -inf, for both filters and the preamp.
    const Case cases[] = {
        {"Filter: ON PK Fc 0 Hz Gain 1 dB Q 1", "skipped: frequency must be above 0 Hz"},
        {"Filter: ON PK Fc -100 Hz Gain 1 dB Q 1", "skipped: frequency must be above 0 Hz"},
        {"Filter: ON PK Fc 1e39 Hz Gain 1 dB Q 1", "skipped: frequency is not a finite number"},
        {"Filter: ON PK Fc nan Hz Gain 1 dB Q 1", "skipped: frequency is not a finite number"},
        {"Filter: ON PK Fc 100 Hz Gain -inf dB Q 1", "skipped: gain is not a finite number"},
        {"Filter: ON PK Fc 100 Hz Gain 1 dB Q 0", "skipped: Q must be above 0"},
        {"Filter: ON PK Fc 100 Hz Gain 1 dB Q -2", "skipped: Q must be above 0"},
        {"Filter: ON PK Fc 100 Hz Gain 1 dB BW Oct 0", "skipped: bandwidth must be above 0 octaves"},
        {"Filter: ON PK Fc 100 Hz Gain 1 dB BW/60 inf", "skipped: bandwidth is not a finite number"},
        {"Filter: ON HP Fc 0 Hz", "skipped: frequency must be above 0 Hz"},
        {"Filter: ON HP Fc 80 Hz Q nan", "skipped: Q is not a finite number"},
        {"Preamp: inf dB", "skipped: the preamp is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const EqImport import = MapEqToChannel(ParseEqText(c.line + std::string("\n") + kGoodFilter), ChannelId::TrebleOutput);
        ASSERT_FALSE(import.report.empty());
        EXPECT_EQ(import.report.front().outcome, c.reason);
        EXPECT_FALSE(import.report.front().applied);
        EXPECT_EQ(import.filtersSet, 1);
        // Only the good filter's band is set; nothing was clamped into the
        // crossover or the level.
        const CellValues cells = Applied(import);
        const CellValues factory = FactoryMode(0);
        // The high-pass frequency, high-pass type and level keep their factory values, showing
        // that no rejected value was clamped into them.
        for (const int n : {cell::kTrebleHighPassFrequency, cell::kTrebleHighPassType, cell::kTrebleLevel}) {
            EXPECT_EQ(cells[static_cast<std::size_t>(n)], factory[static_cast<std::size_t>(n)]) << n;
        }
        EXPECT_EQ(cells[static_cast<std::size_t>(BandFrequencyCell(kTreble, 1))], 1000.0f);
    }
}

TEST(EqImport, BandwidthStandsForItsQ) {
    struct Case {
        const char* width;
        float q;  // the QTable entry nearest sqrt(2^N) / (2^N - 1)
    };
    // Worked example: 2 octaves gives sqrt(4)/3 = 0.667, whose nearest entry is 0.67. BW/60 4.0 is
    // 1/15 of an octave, which gives about 21.6 and so 21. BW/60 60 is exactly one octave. The
    // extreme widths land on 128 and 0.4.
    const Case cases[] = {
        {"BW Oct 1.0", 1.4f},   // 1.414
        {"BW Oct 2", 0.67f},    // 0.667
        {"BW Oct 0.3333", 4.2f},  // 4.32
        {"BW/60 4.0", 21.0f},   // 21.6
        {"BW/60 60", 1.4f},     // one octave
        {"BW Oct 1e-30", 128.0f},
        {"BW Oct 1e6", 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const EqImport import =
            MapEqToChannel(ParseEqText(std::string("Filter 1: ON PK Fc 100 Hz Gain 2 dB ") + c.width + "\n"),
                           ChannelId::Input);
        ASSERT_EQ(import.filtersSet, 1) << ReportText(import);
        EXPECT_EQ(Applied(import)[static_cast<std::size_t>(BandQCell(0, 1))], c.q);
    }
}

TEST(EqImport, OneSectionIsImportedWithTheLinesForAll) {
    // The preamp and filter before the first Channel line belong to every section. Section L adds
    // -1 dB for a total of -4 dB; section R adds -2.5 dB for a total of -5.5 dB.
    const std::string text =
        "Preamp: -3 dB\n"
        "Filter: ON PK Fc 63 Hz Gain 1 dB Q 1\n"
        "Channel: L\n"
        "Preamp: -1 dB\n"
        "Filter: ON PK Fc 101 Hz Gain 2 dB Q 1\n"
        "Channel: R\n"
        "Preamp: -2.5 dB\n"
        "Filter: ON PK Fc 198 Hz Gain 3 dB Q 1\n"
        "Filter: ON PK Fc 297 Hz Gain 4 dB Q 1\n";
    const EqText eq = ParseEqText(text);
    struct Case {
        int section;
        std::vector<float> frequencies;  // bands 1.. set
        float level;
        const char* notImported;
    };
    const Case cases[] = {
        {0, {63, 101}, -4.0f, "line 6: Channel: R -> section not imported"},
        {1, {63, 198, 297}, -5.5f, "line 3: Channel: L -> section not imported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        const EqImport import = MapEqToChannel(eq, ChannelId::Input, c.section);
        EXPECT_EQ(import.filtersSet, static_cast<int>(c.frequencies.size()));
        EXPECT_EQ(import.filtersSeen, import.filtersSet);
        const CellValues cells = Applied(import);
        for (std::size_t b = 0; b < c.frequencies.size(); ++b) {
            EXPECT_EQ(cells[static_cast<std::size_t>(BandFrequencyCell(0, static_cast<int>(b) + 1))], c.frequencies[b]);
        }
        // The next band went back to its reset values: nothing of the other section.
        EXPECT_EQ(cells[static_cast<std::size_t>(BandGainCell(0, static_cast<int>(c.frequencies.size()) + 1))], 0.0f);
        EXPECT_EQ(cells[cell::kInputLevel], c.level);
        const std::string report = ReportText(import);
        EXPECT_NE(report.find(c.notImported), std::string::npos) << report;
        EXPECT_NE(report.find("(Channel: " + eq.sections[static_cast<std::size_t>(c.section)].name + ")"),
                  std::string::npos)
            << report;
        // Every preamp has its line: two counted, one not imported.
        int counted = 0;
        int notImported = 0;
        for (const ReportEntry& e : import.report) {
            if (!e.requested.starts_with("Preamp")) continue;
            counted += e.outcome.find("(the sum of 2 preamps)") != std::string::npos;
            notImported += e.outcome.starts_with("not imported: in section");
        }
        EXPECT_EQ(counted, 2);
        EXPECT_EQ(notImported, 1);
    }
}

TEST(EqImport, CrossoversAloneLeaveTheBandsAsTheyAre) {
    // The second text adds an OFF filter and a filter skipped for Fc 0. Neither counts as a band,
    // so only the two crossover cells are written and no band reset is reported.
    const char* texts[] = {
        "Filter 1: ON HP Fc 80 Hz\n",
        "Filter 1: ON HP Fc 80 Hz\nFilter 2: OFF PK Fc 100 Hz Gain 1 dB Q 1\nFilter 3: ON PK Fc 0 Hz Gain 1 dB Q 1\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const EqImport import = MapEqToChannel(ParseEqText(text), ChannelId::TrebleOutput);
        ASSERT_TRUE(import.usable());
        std::vector<int> written;
        for (const CellWrite& w : import.writes) written.push_back(w.cell);
        EXPECT_EQ(written, (std::vector<int>{cell::kTrebleHighPassFrequency, cell::kTrebleHighPassType}));
        EXPECT_EQ(ReportText(import).find("reset frequency"), std::string::npos);
    }
}

TEST(EqImport, APreampJustBelowZeroSetsPositiveZero) {
    // Values from -0 down to -0.249 are tested, including one written with a comma as the decimal
    // point. Each must store +0.0; signbit catches -0.0, which EXPECT_EQ alone would accept.
    for (const char* preamp : {"-0", "-0.0", "-0.2", "-0,249"}) {
        SCOPED_TRACE(preamp);
        const std::string text = "Preamp: " + std::string(preamp) + " dB\n" + kGoodFilter;
        const CellValues cells = Applied(MapEqToChannel(ParseEqText(text), ChannelId::BassOutput));
        const float level = cells[cell::kBassLevel];
        EXPECT_EQ(level, 0.0f);
        EXPECT_FALSE(std::signbit(level));
        // Export and import again: the same bits.
        const std::string exported = ExportEqText(cells, ChannelId::BassOutput);
        // Exporting and importing again must give back identical bytes, checked with SameBits.
        EXPECT_TRUE(SameBits(Applied(MapEqToChannel(ParseEqText(exported), ChannelId::BassOutput), cells), cells));
    }
}

TEST(EqImport, ReportShowsControlCharactersEscapedAndWhole) {
    // Mixes NUL, ESC, C1 and bidirectional-control code points, a lone 0xFF byte and BEL in
    // otherwise valid lines, so that escaping is checked both in unparsed lines and in a parsed
    // filter.
    const std::string text = kGoodFilter + "bad" + std::string(1, '\0') + "line \x1B[2J\xC2\x9B\xE2\x80\xAE\xFF\n" +
                             "Filter: ON \x07PK Fc 1 kHz\n" + "after the noise\n";
    const std::string report = ReportText(MapEqToChannel(ParseEqText(text), ChannelId::Input));
    EXPECT_NE(report.find("line 2: bad\\x00line \\x1B[2J\\u009B\\u202E\\xFF -> not understood"), std::string::npos)
        << report;
    EXPECT_NE(report.find("line 3: Filter: \\x07PK"), std::string::npos) << report;
    EXPECT_NE(report.find("line 4: after the noise -> not understood"), std::string::npos) << report;
    // No byte below 0x20 other than newline, and no 0x7F, may survive anywhere in the report.
    EXPECT_TRUE(std::none_of(report.begin(), report.end(),
                             [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F; }));
}

TEST(PrintableText, EscapesControlsAndCutsLongTexts) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string shown;
    };
    const Case cases[] = {
        {"Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x94\x8A", 100, "Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x94\x8A"},
        {std::string("a\0b\tc\x7F", 6), 100, "a\\x00b\\x09c\\x7F"},
        {"\xE2\x80\xA8\xE2\x81\xA6", 100, "\\u2028\\u2066"},
        // Not UTF-8: a lone continuation byte, an overlong slash, a cut-off sequence.
        {"\x80 \xC0\xAF \xE2\x80", 100, "\\x80 \\xC0\\xAF \\xE2\\x80"},
        {"abcdefg", 5, "abcde..."},
        {std::string("\0\0\0\0\0\0", 6), 2, "\\x00\\x00..."},
        {"abc", 3, "abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(PrintableText(c.text, c.max), c.shown) << c.shown;
}

}  // namespace
}  // namespace velotune::eq
