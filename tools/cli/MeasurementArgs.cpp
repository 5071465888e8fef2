/*
 * Turns the --target, --range and --max-boost options into fit options, and loads a measurement
 * file against them. LoadMeasurement calls FitOptions first, so a bad option is reported before
 * the file is read. It then reads the curve file and makes the correction curves. Each step stops
 * at its first failure, with `status` set and nullopt returned.
 */
#include "MeasurementArgs.h"

#include "Commands.h"
#include "model/ValueFormat.h"

namespace velotune::cli {

std::optional<fit::MeasurementFitOptions> FitOptions(const ChannelArgs& args, int& status) {
    fit::MeasurementFitOptions options;
    std::string error;
    // A target that cannot be read is reported through Fail, while a bad range goes through
    // UsageError.
    if (const std::string* target = args.option("--target")) {
        std::optional<fit::TargetCurve> curve = fit::TargetFromArgument(*target, error);
        if (!curve) {
            status = Fail(error);
            return std::nullopt;
        }
        // Options not given keep the defaults of MeasurementFitOptions.
        options.target = std::move(*curve);
    }
    if (const std::string* range = args.option("--range")) {
        const std::optional<fit::FitRange> parsed = fit::RangeFromArgument(*range, error);
        if (!parsed) {
            status = UsageError(error);
            return std::nullopt;
        }
        options.range = *parsed;
    }
    if (const std::string* boost = args.option("--max-boost")) {
        const std::optional<float> db = ParseNumber(*boost);
        options.maxBoostDb = db ? *db : -1.0;  // a text that is no number is out of range
    }
    // Every value, given or default, is checked here together before any file is opened.
    if (std::string problem = fit::OptionsProblem(options); !problem.empty()) {
        status = UsageError(problem);
        return std::nullopt;
    }
    return options;
}

std::optional<LoadedMeasurement> LoadMeasurement(const ChannelArgs& args, const std::string& path, int& status) {
    std::optional<fit::MeasurementFitOptions> options = FitOptions(args, status);
    if (!options) return std::nullopt;
    const fit::CurveRead measurement = fit::ReadCurveFile(path);
    if (!measurement.ok()) {
        status = Fail(measurement.error);
        return std::nullopt;
    }
    std::string error;
    // The correction error is prefixed with the file's path, because the path is not in the
    // message otherwise.
    std::optional<fit::CorrectionCurves> curves = fit::MakeCorrection(measurement.points, *options, error);
    if (!curves) {
        status = Fail(path + ": " + error);
        return std::nullopt;
    }
    // Moved out, since the options and curves are not used again here.
    return LoadedMeasurement{std::move(*options), std::move(*curves)};
}

}  // namespace velotune::cli
