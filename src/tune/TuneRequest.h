#pragma once
// What a tuning run is asked to do: which channel, how to measure, what to
// fit to, how many passes. Plain values; any thread.

#include <string>

#include "fit/MeasurementFit.h"
#include "measure/MeasureRun.h"
#include "model/ParameterStore.h"

namespace velotune::tune {

inline constexpr int kMaxPasses = 3;

struct TuneRequest {
    ChannelId channel = ChannelId::Input;
    measure::MeasureRequest measure;  // the same take before and after
    fit::MeasurementFitOptions fit;   // target, range, maximum boost
    int passes = 1;                   // 1..kMaxPasses
};

// The measurement settings a tuning take uses unless told otherwise: one
// average, the room window, a level that leaves room for the boosts a fit
// may add (-18 dBFS), and fine smoothing (the fit smooths to 1/6
// octave itself, so the take adds little of its own).
measure::MeasureSettings DefaultTakeSettings();

// The range a channel is tuned over when none is given: 40 Hz-16 kHz for the
// Input (the whole loudspeaker); for an output that part of it that lies
// half an octave inside its crossover filters as `cells` set them, where
// the output alone is heard at full level.
fit::FitRange DefaultRange(const CellValues& cells, ChannelId channel);

// Empty when the request can run; otherwise why not.
std::string RequestProblem(const TuneRequest& request);

// "Input", "Treble Output", "Bass Output".
std::string ChannelName(ChannelId channel);

}  // namespace velotune::tune
