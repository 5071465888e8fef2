#pragma once
// An equaliser for a channel from a measurement of what it plays: the
// measurement is put on the graph's grid, 1/6-octave smoothed and moved to
// the target's mean level over the fitting range; the correction wanted is
// the target less that, and FitBands finds the bands that come nearest to
// it. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fit/EqFit.h"
#include "fit/MeasurementText.h"

namespace velotune::fit {

// The frequencies the fit works over; the error is reported over them too.
struct FitRange {
    double lowHz = 40.0;
    double highHz = 16000.0;
};

// What the speaker should measure: flat, a straight tilt in dB per octave,
// or the curve of a file (read as a measurement is, but not smoothed).
struct TargetCurve {
    enum class Kind { Flat, Tilt, Points };
    Kind kind = Kind::Flat;
    double tiltDbPerOctave = 0.0;
    std::vector<CurvePoint> points;
    std::string name = "flat";  // as the user gave it: "flat", "tilt:-0.5", the file name
};

struct MeasurementFitOptions {
    TargetCurve target;
    FitRange range;
    double maxBoostDb = 6.0;
};

// The curves on the grid (FrequencyTable) that the fit starts from.
struct CorrectionCurves {
    ResponseRow measuredDb{};  // smoothed, moved to the target's mean level
    ResponseRow targetDb{};
    ResponseRow correctionDb{};  // targetDb - measuredDb
    ResponseRow weight{};        // 1 inside the range (where the measurement reaches), else 0
    double levelShiftDb = 0.0;   // what was added to the measurement
};

struct MeasurementFit {
    CorrectionCurves curves;
    FitResult fit;
    ResponseRow predictedDb{};  // measuredDb + fit.eqDb: what the speaker will measure
    FitError error{};           // predictedDb against targetDb over the range
};

// "flat", "tilt:DB_PER_OCTAVE" or the name of a curve file; nullopt with
// `error` set when the text is none of these or the file is unusable.
std::optional<TargetCurve> TargetFromArgument(const std::string& argument, std::string& error);
// "40-16000" (Hz); nullopt with `error` set unless 10 <= low < high <= 32000.
std::optional<FitRange> RangeFromArgument(std::string_view argument, std::string& error);
// Empty when the options can be fitted; else why not.
std::string OptionsProblem(const MeasurementFitOptions& options);

// nullopt with `error` set when no point of the measurement lies in the range.
std::optional<CorrectionCurves> MakeCorrection(const std::vector<CurvePoint>& measurement,
                                               const MeasurementFitOptions& options, std::string& error);

// The fit of `channel`'s free bands to the correction. The measurement is
// taken to be of the channel as it plays now with its bands flat: whatever
// stays (the locked band, the crossovers) is in it already.
MeasurementFit FitCorrection(const CorrectionCurves& curves, const MeasurementFitOptions& options,
                             ChannelId channel);

// The channel's free bands as `cells` set them (what a fit replaces), by the
// graph's band math: the EQ a measurement taken with the bands flat gets.
ResponseRow FreeBandResponse(const CellValues& cells, ChannelId channel);

// The measurement with `eqDb` added, and how far that is from the target.
struct Prediction {
    ResponseRow predictedDb{};
    FitError error{};
};
Prediction Predict(const CorrectionCurves& curves, const ResponseRow& eqDb);

// "40 Hz–16 kHz"
std::string RangeText(const FitRange& range);
// "measurement + EQ vs target: RMS 0.42 dB, max 1.31 dB at 112 Hz (40 Hz–16 kHz)"
std::string ErrorLine(const FitError& error, const FitRange& range);
// "band 3: Fc 250 Hz Gain -4.5 dB Q 2.00"; "band 3: unused" for a band left
// flat, "band 2: locked" for the channel's locked band.
std::string BandLine(const FittedBand& band, int bandIndex, ChannelId channel);

}  // namespace velotune::fit
