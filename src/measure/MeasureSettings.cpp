/*
 * Checks a MeasureSettings field by field against the ranges its header gives and returns the
 * message for the first field that fails, or an empty string when every check passes. It also
 * turns a smoothing fraction into the text used in headers.
 */
#include "measure/MeasureSettings.h"

#include <cmath>

namespace velotune::measure {
namespace {

// NaN and infinities fail because isfinite is tested first; both bounds are inclusive.
bool Within(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

}  // namespace

std::string SettingsProblem(const MeasureSettings& s) {
    if (!Within(s.sweepSeconds, 1, 10)) return "the sweep must last 1 to 10 s";
    if (!Within(s.levelDbfs, -60, 0)) return "the level must be -60 to 0 dBFS";
    if (s.averages < 1 || s.averages > 8) return "the averages must be 1 to 8";
    if (s.sampleRate != 44100 && s.sampleRate != 48000 && s.sampleRate != 96000)
        return "the sample rate must be 44100, 48000 or 96000 Hz";
    // Only the range for the selected window kind is checked, so 500 ms passes as Room but fails
    // as Gate.
    if (s.window == WindowKind::Room && !Within(s.windowMs, 100, 2000))
        return "the window must be 100 to 2000 ms";
    if (s.window == WindowKind::Gate && !Within(s.windowMs, 1, 200)) return "the gate must be 1 to 200 ms";
    const int f = s.smoothingFraction;
    if (f != 0 && f != 3 && f != 6 && f != 12 && f != 24 && f != 48)
        return "the smoothing must be none or 1/3, 1/6, 1/12, 1/24 or 1/48 octave";
    // The calibration value is checked only when calibrated is set; otherwise it is ignored.
    if (s.calibrated && !Within(s.calibrationDb, -200, 200)) return "the calibration must be -200 to 200 dB";
    return {};
}

std::string SmoothingText(int fraction) {
    return fraction == 0 ? std::string("none") : "1/" + std::to_string(fraction) + " octave";
}

}  // namespace velotune::measure
