// Import EQ: files the channel takes as they are, files whose response is
// fitted, the level a fitted file's Preamp gives, and the report's last line.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

#include "eq/EqExport.h"
#include "eq/EqImport.h"
#include "eq/EqText.h"
#include "fit/FileResponse.h"
#include "fit/FitImport.h"
#include "graph/math/ChannelResponse.h"
#include "model/ChannelLayout.h"
#include "model/ValueTables.h"

namespace velotune::fit {
namespace {

// Reads the sample whole from the folder VELOTUNE_EQ_SAMPLES names, in binary so line ends come
// through as written; if the file cannot be opened the result is an empty string.
std::string Sample(const std::string& name) {
    std::ifstream in(std::string(VELOTUNE_EQ_SAMPLES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Cells are taken by value, so the caller's cells stay as they were; with none given, the writes
// land on factory mode 0.
CellValues Applied(const eq::EqImport& import, CellValues cells = FactoryMode(0)) {
    eq::ApplyWrites(import.writes, cells);
    return cells;
}

// What the graph draws for the channel's bands, against the file's response,
// over 20 Hz-20 kHz: measured here without the import's help.
FitError Achieved(const eq::EqText& text, const CellValues& cells, ChannelId channel) {
    auto table = std::make_unique<ResponseTable>();
    graph::ComputeChannelResponse(cells, channel, *table);
    ResponseRow bands{}, file{};
    // Only the first kBandCount rows, the bands, are summed, and the crossover rows an output
    // channel adds after them are left out. The file side likewise leaves out filters for which
    // ShapesResponse is false, such as HP.
    for (int b = 0; b < kBandCount; ++b) {
        for (std::size_t i = 0; i < kGridSize; ++i) bands[i] += table->row(b)[i];
    }
    // A filter counts only if it is on, shapes a response and has no ResponseProblem, so a
    // switched-off filter or a notch without Q adds nothing; every graphic curve is added.
    for (const eq::EqFilter& f : text.filters) {
        if (f.on && ShapesResponse(f) && ResponseProblem(f).empty()) AddFilterResponse(f, file);
    }
    for (const eq::EqGraphic& g : text.graphics) AddGraphicResponse(g, file);
    return MeasureFit(bands, file, RangeWeight(20.0, 20000.0));
}

// A substring search over the whole report, so a phrase may sit anywhere inside a line.
bool Reports(const eq::EqImport& import, const std::string& text) {
    return eq::ReportText(import).find(text) != std::string::npos;
}

TEST(FitImport, WhichFilesNeedAFit) {
    const std::string tenPeaking = [] {
        std::string s;
        for (int k = 1; k <= 10; ++k) s += "Filter: ON PK Fc " + std::to_string(k * 1000) + " Hz Gain 1 dB Q 1\n";
        return s;
    }();
    const struct {
        const char* name;
        std::string text;
        ChannelId channel;
        bool fit;
    } cases[] = {
        {"peaking filters", "Filter: ON PK Fc 100 Hz Gain 3 dB Q 1\nFilter: ON HP Fc 80 Hz\n", ChannelId::Input, false},
        {"ten peaking on ten free bands", tenPeaking, ChannelId::Input, false},
        {"ten peaking on nine free bands", tenPeaking, ChannelId::BassOutput, true},
        {"a shelf", "Filter: ON LSC Fc 100 Hz Gain 3 dB\n", ChannelId::Input, true},
        {"a notch", "Filter: ON NO Fc 100 Hz Q 3\n", ChannelId::Input, true},
        {"a bandwidth", "Filter: ON PK Fc 100 Hz Gain 3 dB BW Oct 1\n", ChannelId::Input, true},
        {"a graphic curve", "GraphicEQ: 20 1; 20000 -1\n", ChannelId::Input, true},
        {"a shelf switched off", "Filter: OFF LSC Fc 100 Hz Gain 3 dB\n", ChannelId::Input, false},
        {"a shelf in another section",
         "Channel: L\nFilter: ON PK Fc 100 Hz Gain 3 dB Q 1\nChannel: R\nGraphicEQ: 20 1\n", ChannelId::Input, false},
    };
    // Ten peaking filters fit the Input as they are but need a fit on the Bass Output, one band
    // short. A shelf, notch, bandwidth or graphic curve needs a fit, but a switched-off shelf does
    // not. Neither does a curve under Channel: R after a peaking filter under Channel: L.
    for (const auto& c : cases) EXPECT_EQ(NeedsFit(eq::ParseEqText(c.text), c.channel, 0), c.fit) << c.name;
}

// Peaking filters are mapped as they always were, and an exported channel
// reads back bit for bit; the report still ends with the error.
TEST(FitImport, PeakingFiltersTheChannelTakesAreMappedExactly) {
    const eq::EqText text = eq::ParseEqText(Sample("headphone.txt"));
    // Round trip: import to the Treble Output, export what was set, parse the export and import it
    // again.
    const CellValues fitted = Applied(ImportEq(text, FactoryMode(0), ChannelId::TrebleOutput, 0));
    const eq::EqText exported = eq::ParseEqText(eq::ExportEqText(fitted, ChannelId::TrebleOutput));
    const eq::EqImport back = ImportEq(exported, FactoryMode(0), ChannelId::TrebleOutput, 0);
    // The second import must write exactly what MapEqToChannel writes directly, and applying it
    // must give back the first import's cells.
    EXPECT_EQ(back.writes, eq::MapEqToChannel(exported, ChannelId::TrebleOutput).writes);
    EXPECT_EQ(Applied(back), fitted);
    EXPECT_TRUE(Reports(back, "file response vs set: RMS "));
}

TEST(FitImport, AHeadphoneFileWithShelvesIsFittedCloselyWithItsPreamp) {
    const eq::EqText text = eq::ParseEqText(Sample("headphone.txt"));
    const eq::EqImport import = ImportEq(text, FactoryMode(0), ChannelId::Input, 0);
    ASSERT_TRUE(import.usable());
    EXPECT_EQ(import.filtersSet, 10);
    const FitError error = Achieved(text, Applied(import), ChannelId::Input);
    EXPECT_LE(error.rmsDb, 0.5);
    EXPECT_LE(error.maxDb, 1.5);
    const std::string report = eq::ReportText(import);
    EXPECT_TRUE(Reports(import, "line 2: Filter 1: LSC Fc 105 Hz Gain 6.2 dB Q 0.7 -> fitted"));
    EXPECT_TRUE(Reports(import, "-> level -6.0 dB, as the file says (the set curve has its +6.1 dB boost)"));
    // The level cell takes the file's -6.0 dB exactly, although the fitted curve's boost is +6.1
    // dB.
    EXPECT_EQ(Applied(import)[cell::kInputLevel], -6.0f);
    // The last line, as measured here.
    const std::string last = report.substr(report.rfind('\n', report.size() - 2) + 1);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        last, m,
        std::regex(
            R"(file response vs set: RMS (\d+\.\d\d) dB, max (\d+\.\d\d) dB at ([0-9.]+) Hz \(20 Hz–20 kHz\)\n)")))
        << last;
    // The report prints two decimals, so 0.005 is half its last digit.
    EXPECT_NEAR(std::stod(m[1]), error.rmsDb, 0.005);
    EXPECT_NEAR(std::stod(m[2]), error.maxDb, 0.005);
}

// When the set curve falls short of the file's boost (past +12 dB here), the
// level follows the curve's own maximum, but never attenuates more than the
// file's Preamp does.
TEST(FitImport, APreampForABoostNotReachedFollowsTheFittedCurve) {
    const struct {
        const char* text;
        float level;
        const char* said;
    } cases[] = {
        {"Preamp: -15 dB\nFilter: ON LSC Fc 200 Hz Gain 15 dB\n", -12.0f,
         "level -12.0 dB, set from the fitted curve's maximum of +12.0 dB (the file's boost: +15.0 dB)"},
        {"Preamp: -3 dB\nFilter: ON LSC Fc 200 Hz Gain 15 dB\n", -3.0f,
         "level -3.0 dB, as the file says, the most it cuts (the set curve reaches +12.0 dB of +15.0 dB)"},
    };
    // The level is the greater of the file's Preamp and minus the fitted curve's maximum: max(-15,
    // -12) gives -12 dB in the first case, and max(-3, -12) gives -3 dB in the second.
    for (const auto& c : cases) {
        const eq::EqImport import = ImportEq(eq::ParseEqText(c.text), FactoryMode(0), ChannelId::Input, 0);
        EXPECT_TRUE(Reports(import, c.said)) << eq::ReportText(import);
        EXPECT_EQ(Applied(import)[cell::kInputLevel], c.level) << c.text;
    }
}

// On the Bass Output: the crossover still goes to the crossover, the locked
// band keeps what it had and counts in the error, a filter the fit cannot
// read is skipped with its reason.
TEST(FitImport, CrossoversLockedBandAndUnreadableFiltersOnTheBassOutput) {
    const ChannelLayout& bass = ChannelLayoutOf(ChannelId::BassOutput);
    CellValues cells = FactoryMode(0);
    // The locked band gets a non-zero gain before the import, so keeping it is visible, and its +3
    // dB enters the measured error.
    cells[static_cast<std::size_t>(bass.gainCell(bass.lockedBand))] = 3.0f;
    const eq::EqText text = eq::ParseEqText(
        "Filter: ON HP Fc 40 Hz\nFilter: ON LSC Fc 80 Hz Gain 4 dB\nFilter: ON NO Fc 60 Hz\nGraphicEQ: 20 0; 200 0; "
        "400 -2\n");
    const eq::EqImport import = ImportEq(text, cells, ChannelId::BassOutput, 0);
    // Four entries are seen and three are set; the notch without a Q is the one skipped.
    EXPECT_EQ(import.filtersSet, 3);
    EXPECT_EQ(import.filtersSeen, 4);
    EXPECT_TRUE(Reports(import, "Filter: NO Fc 60 Hz -> skipped: no Q"));
    EXPECT_TRUE(Reports(import, "GraphicEQ: 3 points -> fitted (part of the file's response)"));
    // The 40 Hz high-pass goes to the crossover, which the report gives at 40.1 Hz rather than the
    // file's 40.
    EXPECT_TRUE(Reports(import, "high-pass: 12dB Butterworth at 40.1 Hz"));
    const CellValues after = Applied(import, cells);
    for (const int cell :
         {bass.gainCell(bass.lockedBand), bass.frequencyCell(bass.lockedBand), bass.qCell(bass.lockedBand)}) {
        EXPECT_EQ(after[static_cast<std::size_t>(cell)], cells[static_cast<std::size_t>(cell)]) << cell;
    }
    // after includes the locked band's +3 dB, so the bands summed here carry it as well.
    EXPECT_LE(Achieved(text, after, ChannelId::BassOutput).rmsDb, 0.3);
}

// --exact: what has no band is dropped, as before fitting existed.
TEST(FitImport, ExactDropsWhatHasNoBand) {
    const eq::EqText text = eq::ParseEqText(
        "Filter: ON LSC Fc 100 Hz Gain 3 dB\nFilter: ON PK Fc 1000 Hz Gain -2 dB Q 1\n"
        "GraphicEQ: 20 1; 20000 -1\n");
    // In Exact mode only the peaking filter is set, as band 1; the shelf and the curve are skipped
    // with their reasons, and the error line is still reported.
    const eq::EqImport import = ImportEq(text, FactoryMode(0), ChannelId::Input, 0, ImportMode::Exact);
    EXPECT_EQ(import.filtersSet, 1);
    EXPECT_TRUE(Reports(import, "LSC Fc 100 Hz Gain 3 dB -> skipped: shelving filters cannot be represented"));
    EXPECT_TRUE(Reports(import, "GraphicEQ: 2 points -> skipped: graphic EQ curves cannot be represented"));
    EXPECT_TRUE(Reports(import, "band 1: Fc 1000 Hz Gain -2.0 dB Q 1.00"));
    EXPECT_TRUE(Reports(import, "file response vs set: RMS"));
    // A file with nothing a band can take gives an import that is not usable, with no writes and
    // an empty footer.
    const eq::EqImport curveOnly = ImportEq(eq::ParseEqText("GraphicEQ: 20 1; 20000 -1\n"), FactoryMode(0),
                                            ChannelId::Input, 0, ImportMode::Exact);
    EXPECT_FALSE(curveOnly.usable());
    EXPECT_TRUE(curveOnly.writes.empty());
    EXPECT_EQ(curveOnly.footer, "");
}

}  // namespace
}  // namespace velotune::fit
