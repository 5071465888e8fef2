#pragma once
// A measurement file and the options that say what to bring it to
// ("--target", "--range", "--max-boost"), as fit-eq and response --plot
// take them.

#include <optional>
#include <string>

#include "ChannelArgs.h"
#include "fit/MeasurementFit.h"

namespace velotune::cli {

inline constexpr const char* kMeasurementOptions[] = {"--target", "--range", "--max-boost"};

struct LoadedMeasurement {
    fit::MeasurementFitOptions options;
    fit::CorrectionCurves curves;
};

// The options as given (the defaults for those not given); nullopt after
// one line on stderr with `status` set.
std::optional<fit::MeasurementFitOptions> FitOptions(const ChannelArgs& args, int& status);

// The file read and set against its target; nullopt after one line on
// stderr with `status` set (2 for a bad option, 1 for a bad file).
std::optional<LoadedMeasurement> LoadMeasurement(const ChannelArgs& args, const std::string& path, int& status);

}  // namespace velotune::cli
