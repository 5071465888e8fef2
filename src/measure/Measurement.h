#pragma once
// A finished measurement: what the window draws, the fit and the tuning
// loop work on, and the exports write. A plain value; any thread.

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "graph/math/ResponseMath.h"
#include "measure/MeasureSettings.h"

namespace velotune::measure {

// Below this signal-to-noise ratio a frequency is marked as unreliable.
inline constexpr double kLowSnrDb = 20.0;

struct MeasuredPoint {
    double hz;
    double db;        // relative to the mean over 20 Hz - 20 kHz, or calibrated (MeasureSettings)
    double phaseDeg;  // (-180, 180], time zero at the response's peak (or the loopback's)
    double snrDb;     // against the noise floor taken before the sweep
    double noiseDb;   // that noise floor in the same units as db
    bool lowSnr() const { return snrDb < kLowSnrDb; }
};

struct Measurement {
    MeasureSettings settings;
    std::string outputDevice;
    std::string inputDevice;
    std::chrono::system_clock::time_point taken;

    // 48 points an octave from 20 Hz to 20 kHz (both included), smoothed at
    // the settings' smoothing but never coarser than 1/6 octave: what the
    // text export holds.
    std::vector<MeasuredPoint> fine;
    // The graph's 420 frequencies (FrequencyTable) at the settings'
    // smoothing. Only gridFirst..gridLast (inclusive) are measured; the
    // points outside repeat the nearest measured one.
    std::array<MeasuredPoint, kGridSize> grid{};
    int gridFirst = 0;
    int gridLast = 0;

    // The averaged impulse response from a few ms before its peak: the whole
    // window and at least 250 ms, tail kept, not windowed.
    std::vector<float> impulse;
    int impulsePeak = 0;       // index of the peak in `impulse`
    double levelOffsetDb = 0;  // what was added to 20 log10 |H| to give db

    std::vector<double> takeDelaysMs;  // each average's delay, from its impulse response
    double inputPeakDbfs = -200;       // the loudest input sample of the take
    int attempts = 1;                  // takes made, retakes after dropouts included
};

}  // namespace velotune::measure
