/*
 * Turns a measured curve and a target into the correction an equaliser should make, fits the bands
 * to it, and formats what the command line reads and prints. MakeCorrection must run first. It
 * smooths the measurement over 1/6 octave at each grid point through LogCurve's running integral
 * and evaluates the target. It then weights the grid points lying both in the range and inside the
 * measurement, and shifts the measurement to the target's weighted mean. FitCorrection clamps the
 * correction to what the bands can reach, runs FitBands, and predicts the corrected curve with
 * Predict. The remaining functions parse arguments and build report lines.
 */
#include "fit/MeasurementFit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "graph/math/ChannelResponse.h"
#include "model/ChannelLayout.h"
#include "model/ValueFormat.h"
#include "model/ValueTables.h"

namespace velotune::fit {
namespace {

// The smoothing window: 1/6 octave, centred.
constexpr double kHalfWindowOctaves = 1.0 / 12.0;
// The grid ends: a range must lie on it.
constexpr double kLowestHz = 10.0;
constexpr double kHighestHz = 32000.0;
// The largest boost a band can take.
constexpr double kTopGainDb = kBandGainLimits.high;

double GridHz(std::size_t i) { return static_cast<double>(FrequencyTable[i]); }

// A curve as a function of log2 frequency: straight between its points,
// level beyond its ends. Also its running integral, so that the mean over
// a window is two look-ups whatever the curve's density: a measurement with
// thousands of linear-frequency points and one with a point per third of an
// octave are averaged alike.
class LogCurve {
public:
    // Points must come sorted by rising frequency, all above 0 Hz, since log2 is taken and the
    // look-ups search octaves_ in order. at and integral read the first point, so the list must
    // not be empty.
    explicit LogCurve(const std::vector<CurvePoint>& points) {
        octaves_.reserve(points.size());
        levels_.reserve(points.size());
        area_.reserve(points.size());
        for (const CurvePoint& p : points) {
            const double u = std::log2(p.frequency);
            // area_[k] is the trapezoid area from the first point to point k. For example, 100 Hz
            // at 0 dB then 200 Hz at 6 dB give 1 octave × 3 dB = 3.
            area_.push_back(octaves_.empty()
                                ? 0.0
                                : area_.back() + (u - octaves_.back()) * (p.levelDb + levels_.back()) / 2.0);
            octaves_.push_back(u);
            levels_.push_back(p.levelDb);
        }
    }

    double at(double u) const {
        if (u <= octaves_.front()) return levels_.front();
        if (u >= octaves_.back()) return levels_.back();
        const std::size_t k = segment(u);
        const double t = (u - octaves_[k]) / (octaves_[k + 1] - octaves_[k]);
        return levels_[k] + t * (levels_[k + 1] - levels_[k]);
    }

    // The difference of the integral over the window, divided by its width, is the curve's mean
    // there, however many points fall inside.
    double meanOver(double from, double to) const { return (integral(to) - integral(from)) / (to - from); }

private:
    // k with octaves_[k] <= u < octaves_[k + 1]; u lies inside the curve.
    std::size_t segment(double u) const {
        const auto above = std::upper_bound(octaves_.begin(), octaves_.end(), u);
        // upper_bound passes over equal values, so with duplicate frequencies k is the last of
        // them and the segment still has positive width.
        return static_cast<std::size_t>(above - octaves_.begin()) - 1;
    }

    // From the first point to u.
    double integral(double u) const {
        // Below the first point, the held level extends the area linearly, so the result is
        // negative there. A window lying wholly below the curve therefore averages to the first
        // level.
        if (u <= octaves_.front()) return (u - octaves_.front()) * levels_.front();
        if (u >= octaves_.back()) return area_.back() + (u - octaves_.back()) * levels_.back();
        const std::size_t k = segment(u);
        // The running area up to point k, plus the trapezoid from point k to u.
        return area_[k] + (u - octaves_[k]) * (levels_[k] + at(u)) / 2.0;
    }

    std::vector<double> octaves_, levels_, area_;
};

double TargetAt(const TargetCurve& target, const LogCurve* points, double hz) {
    switch (target.kind) {
    case TargetCurve::Kind::Flat: return 0.0;
    // A tilt turns about 1 kHz, where it is 0 dB; the measurement is
    // moved to the target's mean anyway, so only the slope matters.
    case TargetCurve::Kind::Tilt: return target.tiltDbPerOctave * std::log2(hz / 1000.0);
    // points is non-null only for this kind; MakeCorrection passes it whenever the target is
    // Points.
    case TargetCurve::Kind::Points: return points->at(std::log2(hz));
    }
    // Reached only for a kind outside the three cases.
    return 0.0;
}

// Every digit of the figure, however large.
std::string Number(double value, int precision) {
    // With a null buffer and size 0, snprintf returns only the length needed. The buffer then gets
    // one more byte for the terminator, which resize drops. For example, 1e20 at two decimals
    // prints all 21 digits.
    const int size = std::snprintf(nullptr, 0, "%.*f", precision, value);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", precision, value);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

std::string HzText(double hz) {
    // From 1000 Hz up, the value is divided by 1000 and shown in kHz.
    if (hz >= 1000.0) return FormatGeneral(static_cast<float>(hz / 1000.0)) + " kHz";
    return FormatGeneral(static_cast<float>(hz)) + " Hz";
}

// A number taking the whole text, as the C locale reads it.
std::optional<double> WholeNumber(std::string_view text) {
    // from_chars takes no leading '+', so one is dropped first. A lone "+" then leaves empty text
    // and is rejected.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used, so "3dB" fails, and infinities and NaN are refused. from_chars
    // reads the same whatever the locale.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<TargetCurve> TargetFromArgument(const std::string& argument, std::string& error) {
    TargetCurve target;
    // The argument is kept as the name for every kind.
    target.name = argument;
    if (argument == "flat") return target;
    if (argument.starts_with("tilt:")) {
        // The text after "tilt:" must be a number from −6 to 6, as in "tilt:-0.8".
        const std::optional<double> slope = WholeNumber(std::string_view(argument).substr(5));
        if (!slope || std::abs(*slope) > 6.0) {
            error = "a tilt is tilt:DB_PER_OCTAVE, between -6 and 6 dB per octave (tilt:-0.8)";
            return std::nullopt;
        }
        target.kind = TargetCurve::Kind::Tilt;
        target.tiltDbPerOctave = *slope;
        return target;
    }
    // Anything else is read as the path of a curve file.
    CurveRead read = ReadCurveFile(argument);
    if (!read.ok()) {
        error = "target " + read.error;
        return std::nullopt;
    }
    target.kind = TargetCurve::Kind::Points;
    target.points = std::move(read.points);
    return target;
}

std::optional<FitRange> RangeFromArgument(std::string_view argument, std::string& error) {
    // The search starts at index 1 so that a leading minus sign is not taken for the separator.
    // "40-16000" splits into 40 and 16000, while "-5-100" reads −5 and 100 and then fails the
    // range check.
    const std::size_t dash = argument.find('-', 1);
    const std::optional<double> low =
        dash == std::string_view::npos ? std::nullopt : WholeNumber(argument.substr(0, dash));
    const std::optional<double> high =
        dash == std::string_view::npos ? std::nullopt : WholeNumber(argument.substr(dash + 1));
    if (!low || !high) {
        error = "a range is LOW-HIGH in Hz (40-16000)";
        return std::nullopt;
    }
    const FitRange range{*low, *high};
    // OptionsProblem does the range check, given a default target and a 6 dB boost for its own
    // boost check.
    if (std::string problem = OptionsProblem({TargetCurve{}, range, 6.0}); !problem.empty()) {
        error = std::move(problem);
        return std::nullopt;
    }
    return range;
}

std::string OptionsProblem(const MeasurementFitOptions& options) {
    const FitRange& r = options.range;
    // Written as a negation so that a NaN bound, which fails every comparison, is rejected as
    // well.
    if (!(r.lowHz >= kLowestHz && r.lowHz < r.highHz && r.highHz <= kHighestHz)) {
        return "the range must rise and lie within 10 Hz–32 kHz";
    }
    if (!(options.maxBoostDb >= 0.0 && options.maxBoostDb <= kTopGainDb)) {
        return "the maximum boost must be 0 to " + FormatGeneral(kBandGainLimits.high) + " dB";
    }
    return {};
}

std::optional<CorrectionCurves> MakeCorrection(const std::vector<CurvePoint>& measurement,
                                               const MeasurementFitOptions& options, std::string& error) {
    const FitRange& range = options.range;
    // Requiring a point in the range also keeps the measurement from being empty, which LogCurve
    // needs.
    const bool anyInRange = std::any_of(
        measurement.begin(), measurement.end(),
        [&range](const CurvePoint& p) { return p.frequency >= range.lowHz && p.frequency <= range.highHz; });
    if (!anyInRange) {
        error = "no point of the measurement lies in " + RangeText(range);
        return std::nullopt;
    }
    const LogCurve measured(measurement);
    const std::optional<LogCurve> targetPoints = options.target.kind == TargetCurve::Kind::Points
                                                     ? std::optional<LogCurve>(options.target.points)
                                                     : std::nullopt;
    // front and back are the lowest and highest frequencies only because the points are sorted.
    const double measuredLow = measurement.front().frequency;
    const double measuredHigh = measurement.back().frequency;

    CorrectionCurves c;
    double weightSum = 0.0;
    double differenceSum = 0.0;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        const double hz = GridHz(i);
        const double u = std::log2(hz);
        // The mean over 1/12 octave either side of the grid frequency.
        c.measuredDb[i] = measured.meanOver(u - kHalfWindowOctaves, u + kHalfWindowOctaves);
        c.targetDb[i] = TargetAt(options.target, targetPoints ? &*targetPoints : nullptr, hz);
        // Beyond the measurement's ends its level is only held: no ground to fit on.
        const bool counted =
            hz >= range.lowHz && hz <= range.highHz && hz >= measuredLow && hz <= measuredHigh;
        c.weight[i] = counted ? 1.0 : 0.0;
        weightSum += c.weight[i];
        differenceSum += c.weight[i] * (c.targetDb[i] - c.measuredDb[i]);
    }
    // A range can hold measured points yet no grid frequency, for example one narrower than the
    // step between two grid points.
    if (weightSum == 0.0) {
        error = "the measurement covers no grid frequency in " + RangeText(range);
        return std::nullopt;
    }
    // The weighted mean of target minus measurement. A measurement near 75 dB against a flat
    // target gives −75, bringing it to about 0.
    c.levelShiftDb = differenceSum / weightSum;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        c.measuredDb[i] += c.levelShiftDb;
        // The correction is filled at every grid point, weighted or not; the weight decides where
        // it counts.
        c.correctionDb[i] = c.targetDb[i] - c.measuredDb[i];
    }
    return c;
}

MeasurementFit FitCorrection(const CorrectionCurves& curves, const MeasurementFitOptions& options,
                             ChannelId channel) {
    FitRequest request;
    request.channel = channel;
    request.weight = curves.weight;
    request.maxBoostDb = options.maxBoostDb;
    // A dip deeper than the boost allows (a room null, a cancellation) is
    // asked for only as far as the bands can go: chasing the rest would pull
    // the neighbouring bands off the curve they can follow.
    for (std::size_t i = 0; i < kGridSize; ++i) {
        // With a 6 dB maximum boost, a correction of +9 dB is asked for as +6, and one below
        // minGainDb is raised to it.
        request.targetDb[i] = std::clamp(curves.correctionDb[i], request.minGainDb, request.maxBoostDb);
    }
    MeasurementFit out;
    out.curves = curves;
    out.fit = FitBands(request);
    // The prediction is the shifted measurement plus the fitted EQ, judged against the target with
    // the same weights.
    const Prediction prediction = Predict(curves, out.fit.eqDb);
    out.predictedDb = prediction.predictedDb;
    out.error = prediction.error;
    return out;
}

ResponseRow FreeBandResponse(const CellValues& cells, ChannelId channel) {
    // The locked band's row is left out, so the sum holds only what the free bands add.
    const int locked = ChannelLayoutOf(channel).lockedBand;
    const auto table = std::make_unique<ResponseTable>();
    graph::ComputeChannelResponse(cells, channel, *table);
    ResponseRow sum{};
    for (int b = 0; b < kBandCount; ++b) {
        if (b == locked) continue;
        for (std::size_t i = 0; i < kGridSize; ++i) sum[i] += table->row(b)[i];
    }
    return sum;
}

Prediction Predict(const CorrectionCurves& curves, const ResponseRow& eqDb) {
    Prediction out;
    // measuredDb already carries the level shift, so the prediction sits on the target's scale.
    for (std::size_t i = 0; i < kGridSize; ++i) out.predictedDb[i] = curves.measuredDb[i] + eqDb[i];
    out.error = MeasureFit(out.predictedDb, curves.targetDb, curves.weight);
    return out;
}

// Joins the two ends with an en dash.
std::string RangeText(const FitRange& range) { return HzText(range.lowHz) + "\u2013" + HzText(range.highHz); }

std::string ErrorLine(const FitError& error, const FitRange& range) {
    // Number keeps every digit, so a large error is never cut short.
    return "measurement + EQ vs target: RMS " + Number(error.rmsDb, 2) + " dB, max " +
           Number(error.maxDb, 2) + " dB at " + HzText(error.maxAtHz) + " (" + RangeText(range) + ")";
}

std::string BandLine(const FittedBand& band, int bandIndex, ChannelId channel) {
    const std::string name = "band " + std::to_string(bandIndex + 1) + ": ";
    // A locked band is reported as locked before its used flag is read.
    if (bandIndex == ChannelLayoutOf(channel).lockedBand) return name + "locked";
    if (!band.used) return name + "unused";
    // The band's indices pick its values from the tables, and bands are numbered from 1 in the
    // text.
    const float hz = FrequencyTable[static_cast<std::size_t>(band.frequencyIndex)];
    return name + "Fc " + FormatGeneral(hz) + " Hz Gain " +
           FormatValue(GainTable[static_cast<std::size_t>(band.gainIndex)], FormatKind::Tenths) + " dB Q " +
           FormatValue(QTable[static_cast<std::size_t>(band.qIndex)], FormatKind::Hundredths);
}

}  // namespace velotune::fit
