#pragma once
// From a recording to a Measurement. A take plays a silent stretch (the
// noise floor is read there), then the sweep once per average, back to back,
// then silence while the last of it comes back; each sweep's impulse
// response is found in the deconvolved recording, its delay read from its
// peak (or from the loopback reference's), the averages aligned on those
// delays and added, windowed, and turned into the curves.
// Pure functions; any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "measure/MeasureSettings.h"
#include "measure/Measurement.h"
#include "measure/Sweep.h"

namespace velotune::measure {

struct TakePlan {
    MeasureSettings settings;
    Sweep sweep;
    std::size_t preFrames = 0;   // silence before the first sweep
    std::size_t tailFrames = 0;  // recorded after the last, besides the stream's latency
    std::vector<float> play;     // pre + averages x sweep
    // How much of a recording is analysed: all of it unless the stream's
    // latency was over a second, which only shortens the last sweep's tail.
    std::size_t analysisFrames = 0;
    int inputChannels() const { return settings.loopbackReference ? 2 : 1; }
};

TakePlan PlanTake(const MeasureSettings& settings);

inline constexpr const char* kSkippedText = "the audio stream skipped during a sweep";

struct Analysis {
    std::optional<Measurement> measurement;
    std::string refusal;  // why the take gives no measurement
    // The averages disagree as only a skip of the stream makes them: worth
    // taking again, as a take with a reported dropout is.
    bool retake = false;
};

// `recorded`: interleaved frames of plan.inputChannels() channels (input 1
// the microphone, input 2 the loopback reference), recorded from the first
// played sample on. Devices and time are left for the caller to fill in.
// The deconvolver depends on the plan only: MakeDeconvolver(plan), made
// before the take, serves every take of the plan.
Analysis AnalyseRecording(const TakePlan& plan, const Deconvolver& deconvolver,
                          std::span<const float> recorded);
Analysis AnalyseRecording(const TakePlan& plan, std::span<const float> recorded);
Deconvolver MakeDeconvolver(const TakePlan& plan);

// The index of the largest magnitude in ir[first, first + count), wrapping.
std::size_t PeakIndex(std::span<const float> ir, std::size_t first, std::size_t count);

}  // namespace velotune::measure
