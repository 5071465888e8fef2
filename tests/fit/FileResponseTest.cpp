// The response an equaliser file stands for: its filters as 48 kHz cookbook
// biquads, its graphic curves interpolated on log frequency.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "eq/EqText.h"
#include "fit/FileResponse.h"
#include "model/ValueTables.h"

namespace velotune::fit {
namespace {

// The grid index nearest to a frequency.
std::size_t At(float hz) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        if (std::fabs(std::log(FrequencyTable[i] / hz)) < std::fabs(std::log(FrequencyTable[best] / hz))) best = i;
    }
    return best;
}

ResponseRow ResponseOf(const std::string& line) {
    const eq::EqText text = eq::ParseEqText(line + "\n");
    EXPECT_EQ(text.filters.size() + text.graphics.size(), 1u) << line;
    ResponseRow row{};
    for (const eq::EqFilter& f : text.filters) {
        EXPECT_EQ(ResponseProblem(f), "") << line;
        AddFilterResponse(f, row);
    }
    for (const eq::EqGraphic& g : text.graphics) AddGraphicResponse(g, row);
    return row;
}

struct LevelCase {
    const char* line;
    float hz;
    double db;
    double tolerance;
};

TEST(FileResponse, FiltersAreCookbookBiquadsAt48kHz) {
    const LevelCase cases[] = {
        {"Filter: ON PK Fc 1000 Hz Gain 6 dB Q 2", 1000, 6.0, 1e-9},
        {"Filter: ON PK Fc 1000 Hz Gain 6 dB Q 2", 100, 0.0, 0.05},
        // The cookbook's shelf frequency is where it is half way.
        {"Filter: ON LSC Fc 100 Hz Gain 6 dB Q 0.71", 20.1f, 6.0, 0.2},
        {"Filter: ON LSC Fc 100 Hz Gain 6 dB Q 0.71", 10000, 0.0, 0.01},
        {"Filter: ON LS Fc 101 Hz Gain -8 dB", 101, -4.0, 0.01},
        {"Filter: ON HSC Fc 4000 Hz Gain 5 dB", 20000, 5.0, 0.2},
        {"Filter: ON HS Fc 4000 Hz Gain 5 dB", 4000, 2.5, 0.05},
        // A 6 dB/octave shelf is half as steep as a 12 dB one: one octave
        // below its frequency it has come about 1.5 dB further, not 3.
        {"Filter: ON HS 6dB Fc 4000 Hz Gain 12 dB", 2000, 3.0, 0.6},
        {"Filter: ON HS 12dB Fc 4000 Hz Gain 12 dB", 2000, 1.2, 0.6},
        {"Filter: ON NO Fc 1000 Hz Q 4", 1000, kDeepestDb, 30.0},
        {"Filter: ON NO Fc 1000 Hz Q 4", 250, 0.0, 0.05},
        {"Filter: ON BP Fc 1000 Hz Q 1", 1000, 0.0, 1e-6},
        {"Filter: ON BP Fc 1000 Hz Q 1", 100, -20.0, 0.5},
        // A bandwidth is between the half-gain points of the digital filter.
        {"Filter: ON PK Fc 1000 Hz Gain 6 dB BW Oct 2.0", 500, 3.0, 0.05},
        {"Filter: ON PK Fc 1000 Hz Gain 6 dB BW Oct 2.0", 2000, 3.0, 0.05},
    };
    for (const LevelCase& c : cases) {
        const ResponseRow row = ResponseOf(c.line);
        EXPECT_NEAR(row[At(c.hz)], c.db, c.tolerance) << c.line << " at " << c.hz << " Hz";
        for (const double level : row) ASSERT_TRUE(std::isfinite(level)) << c.line;
    }
}

TEST(FileResponse, GraphicCurvesAreLinearOnLogFrequencyAndFlatBeyond) {
    const ResponseRow row = ResponseOf("GraphicEQ: 100 -4; 400 2; 1600 2; 6400 -1");
    EXPECT_EQ(row[At(20.1f)], -4.0);
    EXPECT_NEAR(row[At(200)], -1.0, 0.05);  // half way, by octaves
    EXPECT_NEAR(row[At(1000)], 2.0, 1e-9);
    EXPECT_EQ(row[At(20000)], -1.0);
}

TEST(FileResponse, FiltersThatCannotBeEvaluatedSayWhy) {
    const struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"Filter: ON PK Fc 100 Hz Gain 3 dB", "no Q"},
        {"Filter: ON PK Gain 3 dB Q 1", "no frequency (Fc)"},
        {"Filter: ON LSC Fc 100 Hz Q 0.7", "no gain"},
        {"Filter: ON NO Fc 100 Hz", "no Q"},
        {"Filter: ON BP Fc 0 Hz Q 1", "frequency must be above 0 Hz"},
        {"Filter: ON HS Fc 30000 Hz Gain 2 dB", "frequency must be below 24000 Hz"},
        {"Filter: ON PK Fc 100 Hz Gain inf dB Q 1", "gain is not a finite number"},
        {"Filter: ON LS 0dB Fc 100 Hz Gain 3 dB", "slope must be above 0"},
        {"Filter: ON PK Fc 100 Hz Gain 3 dB BW Oct -1", "bandwidth must be above 0 octaves"},
        {"Filter: ON LSC Fc 100 Hz Gain 3 dB", ""},
    };
    for (const auto& c : cases) {
        const eq::EqText text = eq::ParseEqText(std::string(c.line) + "\n");
        ASSERT_EQ(text.filters.size(), 1u) << c.line;
        EXPECT_TRUE(ShapesResponse(text.filters[0])) << c.line;
        EXPECT_EQ(ResponseProblem(text.filters[0]), c.why) << c.line;
    }
    EXPECT_FALSE(ShapesResponse(eq::ParseEqText("Filter: ON HP Fc 80 Hz\n").filters[0]));
}

}  // namespace
}  // namespace velotune::fit
