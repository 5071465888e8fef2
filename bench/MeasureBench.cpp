// The analysis of a take: a 5 s sweep at 48 kHz recorded through a speaker
// and a room, deconvolved, windowed, smoothed to 1/6 octave and put on the
// graph's 420 frequencies (target: 50 ms).

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "measure/Analysis.h"

namespace velotune {
namespace {

void BM_AnalyseFiveSecondTake(benchmark::State& state) {
    measure::MeasureSettings settings;
    const measure::TakePlan plan = measure::PlanTake(settings);
    // A direct sound, a reflection and noise, 0.4 s of latency.
    const std::size_t frames = plan.play.size() + plan.tailFrames + 19200;
    std::vector<float> recorded(frames, 0.0f);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 3e-4f);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto at = [&](std::size_t delay) {
            return i >= delay && i - delay < plan.play.size() ? plan.play[i - delay] : 0.0f;
        };
        recorded[i] = 0.5f * at(19200) + 0.2f * at(19200 + 240) + noise(random);
    }
    if (state.range(0) == 0) {
        // The deconvolver made before the take, as a measurement does.
        const measure::Deconvolver deconvolver = measure::MakeDeconvolver(plan);
        for (auto _ : state) benchmark::DoNotOptimize(measure::AnalyseRecording(plan, deconvolver, recorded));
    } else {
        for (auto _ : state) benchmark::DoNotOptimize(measure::AnalyseRecording(plan, recorded));
    }
}
// /0: the take's analysis; /1: with the sweep's inverse worked out as well.
BENCHMARK(BM_AnalyseFiveSecondTake)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace velotune
