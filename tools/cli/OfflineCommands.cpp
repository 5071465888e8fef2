// Commands that need no processor: preset files and filter responses.

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ChannelArgs.h"
#include "Commands.h"
#include "MeasurementArgs.h"
#include "ResponsePicture.h"
#include "graph/math/ChannelResponse.h"
#include "graph/math/ResponseCsv.h"
#include "model/CellNames.h"
#include "model/ParameterStore.h"
#include "model/PresetFile.h"
#include "model/ValueTables.h"

namespace velotune::cli {
namespace {

// The shortest decimal that reads back to the same float.
std::string Shortest(float value) {
    // std::to_chars with no format gives the shortest text that reads back to the same float, for
    // example 0.1f as "0.1". It writes no terminator, so result.ptr marks the end.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

int RunDefaults(std::span<const std::string> args) {
    if (args.size() != 1) return UsageError("defaults takes one file name");
    // Writes the factory values of all four modes; errno gives the reason for a failure.
    if (!WritePresetFile(args[0], FactoryModeBank())) return FailFile("cannot write", args[0], errno);
    return kExitOk;
}

// `right` pads on the left, which right-aligns the text. Text already wider than `width` is left
// unchanged, so a long value widens its row rather than being cut. Example: Padded("7", 4, true)
// gives "   7".
std::string Padded(std::string text, std::size_t width, bool right) {
    if (text.size() < width) text.insert(right ? text.begin() : text.end(), width - text.size(), ' ');
    return text;
}

std::string Table(const ModeBankValues& modes) {
    // The header uses the same widths as the rows below it, so the columns line up.
    std::string out = Padded("cell", 4, true) + "  " + Padded("setting", 36, false) + " " + Padded("unit", 4, false);
    for (const char* name : kModeNames) out += " " + Padded(name, 14, true);
    out += "\n";
    // One row per cell: number, name and unit, then that cell's value in each mode.
    for (int n = 0; n < kCellCount; ++n) {
        const CellDescription& d = DescribeCell(n);
        out += Padded(std::to_string(n), 4, true) + "  " + Padded(d.name, 36, false) + " " +
               Padded(std::string(d.unit), 4, false);
        for (int k = 0; k < kModeCount; ++k) {
            out += " " + Padded(Shortest(modes[static_cast<std::size_t>(k)][static_cast<std::size_t>(n)]), 14, true);
        }
        out += "\n";
    }
    return out;
}

// Values are grouped by mode, as {"modes": [[a, b, ...], ...]}. NaN and infinity become null,
// because JSON has no such numbers.
std::string Json(const ModeBankValues& modes) {
    std::string out = "{\"modes\": [";
    for (int k = 0; k < kModeCount; ++k) {
        out += k == 0 ? "[" : ", [";
        for (int n = 0; n < kCellCount; ++n) {
            const float v = modes[static_cast<std::size_t>(k)][static_cast<std::size_t>(n)];
            if (n > 0) out += ", ";
            out += std::isfinite(v) ? Shortest(v) : "null";
        }
        out += "]";
    }
    out += "]}\n";
    return out;
}

int RunShow(std::span<const std::string> args) {
    std::optional<std::string> path;
    bool json = false;
    // --json may come anywhere. Any other "--" word, or a second file name, is refused.
    for (const std::string& a : args) {
        if (a == "--json") {
            json = true;
        } else if (a.starts_with("--") || path) {
            return UsageError("unexpected argument '" + a + "'");
        } else {
            path = a;
        }
    }
    if (!path) return UsageError("show needs a preset file");
    int status = kExitOk;
    const auto modes = LoadPreset(*path, status);
    if (!modes) return status;
    return Emit(json ? Json(*modes) : Table(*modes));
}

// "speaker.vtp, Mode1(Music)": what the chart's title says of its source.
std::string PlotTitle(const std::string& path, int mode) {
    // Only the file name after the last slash is kept, so "a/b/speaker.vtp" gives "speaker.vtp".
    const std::size_t slash = path.find_last_of('/');
    return (slash == std::string::npos ? path : path.substr(slash + 1)) + ", " + kModeNames[static_cast<std::size_t>(mode)];
}

// With --measurement, loads the file against its options and predicts the result of adding the
// channel's free bands. The chart then shows that prediction and its error line; without
// --measurement it gets a null pointer and draws the response alone.
int WritePlot(const ChannelArgs& args, const CellValues& cells, const std::string& path) {
    int status = kExitOk;
    std::optional<MeasuredPlot> measured;
    if (const std::string* file = args.option("--measurement")) {
        const std::optional<LoadedMeasurement> loaded = LoadMeasurement(args, *file, status);
        if (!loaded) return status;
        const fit::Prediction prediction =
            fit::Predict(loaded->curves, fit::FreeBandResponse(cells, args.channel));
        measured = MeasuredPlot{loaded->curves, prediction, fit::ErrorLine(prediction.error, loaded->options.range)};
    }
    std::string error;
    if (!WriteResponsePlot(cells, args.channel, PlotTitle(args.positional[0], args.mode), measured ? &*measured : nullptr,
                           path, error)) {
        return Fail(error);
    }
    return kExitOk;
}

// Checks the option combinations before loading anything: --png and --plot exclude each other, and
// --measurement and its options need --plot. The target options also need --measurement. Then one
// of plot, PNG or CSV is produced.
int RunResponse(std::span<const std::string> args) {
    static constexpr const char* kPositional[] = {"FILE.vtp"};
    std::vector<const char*> options{"--png", "--plot", "--measurement"};
    options.insert(options.end(), std::begin(kMeasurementOptions), std::end(kMeasurementOptions));
    int status = kExitOk;
    const std::optional<ChannelArgs> parsed = ParseChannelArgs(args, kPositional, options, "response", status);
    if (!parsed) return status;
    const std::string* png = parsed->option("--png");
    const std::string* plot = parsed->option("--plot");
    if (png != nullptr && plot != nullptr) return UsageError("--png and --plot draw different pictures: choose one");
    const bool measurementOptions = std::any_of(std::begin(kMeasurementOptions), std::end(kMeasurementOptions),
                                                [&parsed](const char* o) { return parsed->option(o) != nullptr; });
    // A measurement option given without --plot would otherwise be ignored silently.
    if ((parsed->option("--measurement") != nullptr || measurementOptions) && plot == nullptr) {
        return UsageError("--measurement and its options go with --plot");
    }
    if (measurementOptions && parsed->option("--measurement") == nullptr) {
        return UsageError("--target, --range and --max-boost need --measurement");
    }
    const auto modes = LoadPreset(parsed->positional[0], status);
    if (!modes) return status;
    const CellValues& cells = (*modes)[static_cast<std::size_t>(parsed->mode)];
    // Both pictures were ruled out together above, so at most one of these branches can apply.
    if (plot != nullptr) return WritePlot(*parsed, cells, *plot);
    if (png != nullptr) {
        std::string error;
        if (!WriteResponsePng(cells, parsed->channel, *png, error)) return Fail(error);
        return kExitOk;
    }
    // Kept in static storage rather than on the stack; it is filled by ComputeChannelResponse
    // before it is printed.
    static ResponseTable response;
    graph::ComputeChannelResponse(cells, parsed->channel, response);
    return Emit(ResponseCsv(response));
}

// The commands that need no processor, with their usage lines and help texts.
constexpr std::array<Command, 3> kOffline{{
    {"defaults", "defaults OUT.vtp", "write the four factory modes as a preset file", RunDefaults},
    {"show", "show FILE.vtp [--json]", "list the four modes of a preset file, cell by cell", RunShow},
    {"response",
     "response FILE.vtp --mode 1..4 --channel input|treble|bass [--png OUT.png | --plot OUT.png "
     "[--measurement FILE [--target flat|tilt:DB_PER_OCTAVE|FILE] [--range 40-16000]]]",
     "the channel's graph levels in dB at the 420 grid frequencies, as CSV; --png: the page's graph picture; "
     "--plot: a titled chart to share, with a measurement against its target and the EQ added, "
     "as the name's extension says (.png, .jpg, .svg, ...)",
     RunResponse},
}};

}  // namespace

// Returns a view of the constant table, which outlives every caller.
std::span<const Command> OfflineCommands() { return kOffline; }

}  // namespace velotune::cli
