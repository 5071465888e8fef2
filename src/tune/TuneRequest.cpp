#include "tune/TuneRequest.h"

#include <algorithm>
#include <cmath>

#include "model/ChannelLayout.h"

namespace velotune::tune {
namespace {

constexpr double kWholeLowHz = 40.0;
constexpr double kWholeHighHz = 16000.0;
// Half an octave inside a crossover's frequency its filter has let go.
const double kInsideCrossover = std::sqrt(2.0);

bool Bypassed(const CellValues& cells, const CrossoverCells& filter) { return cells[filter.type] == 0.0f; }

}  // namespace

measure::MeasureSettings DefaultTakeSettings() {
    measure::MeasureSettings s;
    s.sweepSeconds = 2.0;
    // 6 dB below a measurement's: room for the boosts the fit may add before the take after.
    s.levelDbfs = -18.0;
    s.averages = 1;
    s.smoothingFraction = 24;
    return s;
}

fit::FitRange DefaultRange(const CellValues& cells, ChannelId channel) {
    fit::FitRange range{kWholeLowHz, kWholeHighHz};
    const ChannelLayout& layout = ChannelLayoutOf(channel);
    if (layout.highPass && !Bypassed(cells, *layout.highPass)) {
        range.lowHz = std::max(range.lowHz, cells[layout.highPass->frequency] * kInsideCrossover);
    }
    if (layout.lowPass && !Bypassed(cells, *layout.lowPass)) {
        range.highHz = std::min(range.highHz, cells[layout.lowPass->frequency] / kInsideCrossover);
    }
    // Crossovers that leave less than an octave: the whole range, said by the fit's error.
    if (!(range.highHz >= 2.0 * range.lowHz)) range = {kWholeLowHz, kWholeHighHz};
    return range;
}

std::string RequestProblem(const TuneRequest& request) {
    if (request.passes < 1 || request.passes > kMaxPasses) return "the passes must be 1 to 3";
    if (std::string problem = measure::SettingsProblem(request.measure.settings); !problem.empty())
        return problem;
    return fit::OptionsProblem(request.fit);
}

std::string ChannelName(ChannelId channel) { return std::string(ChannelLayoutOf(channel).name); }

}  // namespace velotune::tune
