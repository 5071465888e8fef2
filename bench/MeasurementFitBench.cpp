// From a measurement to the bands: reading an export, setting it against
// the target (grid, 1/6-octave smoothing, level), and the whole fit the Fit
// EQ dialog runs on every change of its range or boost.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fit/MeasurementFit.h"
#include "fit/MeasurementText.h"

namespace velotune {
namespace {

// A speaker in a room, as a measurement program exports it at 1/48 octave:
// a bass hump, a room mode, a crossover dip, a rising top and some ripple.
std::string SpeakerExport() {
    std::string text = "* Freq(Hz) SPL(dB) Phase(degrees)\n";
    for (double hz = 10.0; hz < 24000.0; hz *= std::exp2(1.0 / 48)) {
        const auto bump = [hz](double at, double db, double octaves) {
            const double u = std::log2(hz / at) / octaves;
            return db * std::exp(-u * u);
        };
        const double level = 84.0 + bump(55, 7, 0.6) + bump(140, 9, 0.08) + bump(2200, -5, 0.5) +
                             bump(12000, 4, 1.0) + 0.8 * std::sin(std::log2(hz) * 9.0);
        char line[64];
        std::snprintf(line, sizeof line, "%.4f %.3f %.1f\n", hz, level, 0.0);
        text += line;
    }
    return text;
}

void BM_ReadMeasurementText(benchmark::State& state) {
    const std::string text = SpeakerExport();
    for (auto _ : state) benchmark::DoNotOptimize(fit::ParseCurveText(text));
}
BENCHMARK(BM_ReadMeasurementText)->Unit(benchmark::kMicrosecond);

void BM_MeasurementCorrection(benchmark::State& state) {
    const fit::CurveRead read = fit::ParseCurveText(SpeakerExport());
    std::string error;
    for (auto _ : state) benchmark::DoNotOptimize(fit::MakeCorrection(read.points, {}, error));
}
BENCHMARK(BM_MeasurementCorrection)->Unit(benchmark::kMicrosecond);

void BM_FitMeasurement(benchmark::State& state) {
    const fit::CurveRead read = fit::ParseCurveText(SpeakerExport());
    std::string error;
    const fit::MeasurementFitOptions options;
    const auto curves = fit::MakeCorrection(read.points, options, error);
    for (auto _ : state) benchmark::DoNotOptimize(fit::FitCorrection(*curves, options, ChannelId::Input));
}
BENCHMARK(BM_FitMeasurement)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velotune
