// Fitting a channel's bands to a measurement of the speaker it drives.

#include <array>
#include <iterator>
#include <vector>

#include "ChannelArgs.h"
#include "Commands.h"
#include "MeasurementArgs.h"
#include "model/PresetFile.h"

namespace velotune::cli {
namespace {

// Unlike import-eq, fit-eq never overwrites its input preset: -o is required. This is checked
// before either file is loaded.
int RunFitEq(std::span<const std::string> args) {
    static constexpr const char* kPositional[] = {"PRESET.vtp", "MEASUREMENT.txt"};
    // A vector rather than an array, so the shared measurement options can be appended after -o.
    std::vector<const char*> options{"-o"};
    options.insert(options.end(), std::begin(kMeasurementOptions), std::end(kMeasurementOptions));
    int status = kExitOk;
    const std::optional<ChannelArgs> parsed = ParseChannelArgs(args, kPositional, options, "fit-eq", status);
    if (!parsed) return status;
    const std::string* out = parsed->option("-o");
    if (out == nullptr) return UsageError("fit-eq needs -o OUT.vtp");
    auto modes = LoadPreset(parsed->positional[0], status);
    if (!modes) return status;
    const std::optional<LoadedMeasurement> measured = LoadMeasurement(*parsed, parsed->positional[1], status);
    if (!measured) return status;

    // Fits the channel's bands to the correction curves made from the measurement and its target.
    const fit::MeasurementFit result = fit::FitCorrection(measured->curves, measured->options, parsed->channel);
    std::string report;
    // One report line per band, then one line with the error left over the fit range.
    for (int b = 0; b < kBandCount; ++b) {
        report += fit::BandLine(result.fit.bands[static_cast<std::size_t>(b)], b, parsed->channel) + "\n";
    }
    report += fit::ErrorLine(result.error, measured->options.range) + "\n";
    // The report is printed first; if printing fails, the output preset is not written.
    if (const int printed = Emit(report); printed != kExitOk) return printed;
    // Only the chosen mode's cells change; the other modes are written as loaded.
    eq::ApplyWrites(fit::BandWrites(result.fit, parsed->channel), (*modes)[static_cast<std::size_t>(parsed->mode)]);
    if (!WritePresetFile(*out, *modes)) return Fail("cannot write " + *out);
    return kExitOk;
}

constexpr std::array<Command, 1> kFit{{
    {"fit-eq",
     "fit-eq PRESET.vtp MEASUREMENT.txt --mode 1..4 --channel input|treble|bass "
     "[--target flat|tilt:DB_PER_OCTAVE|FILE] [--range 40-16000] [--max-boost DB] -o OUT.vtp",
     "set one channel's bands so that a measured response (text: frequency and level a line), measured with "
     "the bands flat, comes to the target; prints the bands and the error left",
     RunFitEq},
}};

}  // namespace

std::span<const Command> FitCommands() { return kFit; }

}  // namespace velotune::cli
