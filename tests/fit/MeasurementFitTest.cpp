// From a measured response to the correction the bands are fitted to, and
// the fit of it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/MeasurementFit.h"
#include "model/ValueTables.h"

namespace velotune::fit {
namespace {

using LevelAt = double (*)(double hz);

// `level` sampled from 10 Hz to 30 kHz: log spaced (n per octave), or
// linear as an FFT export is (every `step` Hz).
std::vector<CurvePoint> LogSampled(LevelAt level, int perOctave) {
    std::vector<CurvePoint> points;
    for (double hz = 10.0; hz <= 30000.0; hz *= std::exp2(1.0 / perOctave)) points.push_back({hz, level(hz)});
    return points;
}
std::vector<CurvePoint> LinearSampled(LevelAt level, double step) {
    std::vector<CurvePoint> points;
    for (double hz = step; hz <= 30000.0; hz += step) points.push_back({hz, level(hz)});
    return points;
}

double Hz(std::size_t i) { return FrequencyTable[i]; }

// A speaker: 85 dB, +6 dB at 100 Hz and -5 dB at 3 kHz, each about an
// octave wide, and a narrow dip of 1/30 octave at 500 Hz.
double Speaker(double hz) {
    const auto bump = [hz](double at, double db, double octaves) {
        const double u = std::log2(hz / at) / octaves;
        return db * std::exp(-u * u);
    };
    return 85.0 + bump(100, 6, 0.5) + bump(3000, -5, 0.5) + bump(500, -12, 1.0 / 60.0);
}

TEST(MeasurementCorrection, SmoothsAlikeWhateverTheSampling) {
    std::string error;
    const MeasurementFitOptions options;
    const auto sparse = MakeCorrection(LogSampled(Speaker, 96), options, error);
    const auto dense = MakeCorrection(LinearSampled(Speaker, 2.0), options, error);
    ASSERT_TRUE(sparse && dense) << error;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        if (Hz(i) < 40 || Hz(i) > 16000) continue;
        EXPECT_NEAR(sparse->measuredDb[i], dense->measuredDb[i], 0.05) << Hz(i);
    }
    // Moved to the flat target's level over the range; the 1/30-octave dip
    // is mostly smoothed away, the broad bumps are kept.
    EXPECT_NEAR(sparse->levelShiftDb, -85.0, 1.0);
    const auto row = [](double hz) {
        std::size_t i = 0;
        while (Hz(i) < hz) ++i;
        return i;
    };
    const auto at = [&](double hz) { return sparse->measuredDb[row(hz)] - sparse->measuredDb[row(1000)]; };
    EXPECT_NEAR(at(100), 6.0, 0.3);
    EXPECT_NEAR(at(3000), -5.0, 0.3);
    EXPECT_GT(at(500), -3.0);
}

TEST(MeasurementCorrection, TargetsWeightsAndLevel) {
    std::string error;
    MeasurementFitOptions options;
    options.target.kind = TargetCurve::Kind::Tilt;
    options.target.tiltDbPerOctave = -1.0;
    options.range = {100.0, 10000.0};
    // Measured only from 50 Hz to 5 kHz, flat.
    std::vector<CurvePoint> flat;
    for (double hz = 50; hz <= 5000; hz *= 1.1) flat.push_back({hz, 70.0});
    const auto c = MakeCorrection(flat, options, error);
    ASSERT_TRUE(c) << error;
    double mean = 0, weights = 0;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        // The tilt turns about 1 kHz.
        EXPECT_NEAR(c->targetDb[i], -std::log2(Hz(i) / 1000.0), 1e-9);
        // Fitted only where the range and the measurement both reach.
        const bool inside = Hz(i) >= 100 && Hz(i) <= 10000 && Hz(i) <= flat.back().frequency;
        EXPECT_EQ(c->weight[i], inside ? 1.0 : 0.0) << Hz(i);
        EXPECT_DOUBLE_EQ(c->correctionDb[i], c->targetDb[i] - c->measuredDb[i]);
        mean += c->weight[i] * c->correctionDb[i];
        weights += c->weight[i];
    }
    // The measurement sits at the target's mean level over the range.
    EXPECT_NEAR(mean / weights, 0.0, 1e-9);

    options.range = {10000.0, 20000.0};
    EXPECT_FALSE(MakeCorrection(flat, options, error));
    EXPECT_EQ(error, "no point of the measurement lies in 10 kHz\u201320 kHz");
}

TEST(MeasurementFit, BringsTheSpeakerToTargetWithinTheBoost) {
    std::string error;
    MeasurementFitOptions options;
    const auto curves = MakeCorrection(LogSampled(Speaker, 48), options, error);
    ASSERT_TRUE(curves) << error;
    const MeasurementFit result = FitCorrection(*curves, options, ChannelId::Input);
    EXPECT_LT(result.error.rmsDb, 0.5);
    EXPECT_GE(result.fit.bandsUsed, 2);
    // Predicted is what the speaker measures with the EQ added.
    for (std::size_t i = 0; i < kGridSize; ++i) {
        EXPECT_DOUBLE_EQ(result.predictedDb[i], curves->measuredDb[i] + result.fit.eqDb[i]);
    }

    // A dip the boost cannot fill is filled only as far as the boost goes.
    options.maxBoostDb = 2.0;
    const MeasurementFit held = FitCorrection(*curves, options, ChannelId::Input);
    for (std::size_t i = 0; i < kGridSize; ++i) {
        if (curves->weight[i] > 0) {
            EXPECT_LE(held.fit.eqDb[i], 2.0 + 0.05) << Hz(i);
        }
    }
    EXPECT_GT(held.error.maxDb, 2.0);
}

TEST(MeasurementFitOptions, ArgumentsAndTheirErrors) {
    std::string error;
    EXPECT_EQ(RangeFromArgument("40-16000", error)->highHz, 16000.0);
    EXPECT_EQ(RangeFromArgument("20.5-20000", error)->lowHz, 20.5);
    for (const char* bad : {"", "40", "40-", "-16000", "16000-40", "5-100", "40-40000", "a-b", "40 - 100"}) {
        EXPECT_FALSE(RangeFromArgument(bad, error)) << bad;
    }
    EXPECT_EQ(TargetFromArgument("tilt:-0.5", error)->tiltDbPerOctave, -0.5);
    EXPECT_EQ(TargetFromArgument("flat", error)->kind, TargetCurve::Kind::Flat);
    for (const char* bad : {"tilt:", "tilt:x", "tilt:9", "no-such-file.txt"}) {
        EXPECT_FALSE(TargetFromArgument(bad, error)) << bad;
    }
    EXPECT_EQ(error, "target cannot open no-such-file.txt: No such file or directory");
    MeasurementFitOptions options;
    options.maxBoostDb = 12.5;
    EXPECT_EQ(OptionsProblem(options), "the maximum boost must be 0 to 12 dB");
}

}  // namespace
}  // namespace velotune::fit
