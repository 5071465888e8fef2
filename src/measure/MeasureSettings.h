#pragma once
// What a measurement is asked to do: the sweep, the averages, the analysis
// window and smoothing, and how its level is given. Plain values; any
// thread.

#include <string>

namespace velotune::measure {

inline constexpr double kSweepStartHz = 20.0;
inline constexpr double kSweepEndHz = 20000.0;

enum class WindowKind {
    Room,  // the whole room response, `windowMs` long (500 ms by default)
    Gate,  // a gate of `windowMs` for a near-field or quasi-anechoic take
};

struct MeasureSettings {
    double sweepSeconds = 5.0;  // 1..10
    double levelDbfs = -12.0;   // the sweep's peak level, -60..0
    int averages = 1;           // 1..8
    int sampleRate = 48000;     // 44100, 48000 or 96000
    WindowKind window = WindowKind::Room;
    double windowMs = 500.0;         // Room: 100..2000; Gate: 1..200
    int smoothingFraction = 6;       // 1/N octave: 0 (none), 3, 6, 12, 24 or 48
    bool loopbackReference = false;  // input 2 wired to output 2 is the timing reference
    // Not calibrated: the level is relative, dB re the take's mean over
    // 20 Hz - 20 kHz. Calibrated: dBFS of the input plus calibrationDb (a
    // microphone's calibration: SPL at 0 dBFS).
    bool calibrated = false;
    double calibrationDb = 0.0;
};

// Empty when the settings can be measured with; otherwise one line saying
// which value is out of range and what it may be.
std::string SettingsProblem(const MeasureSettings& settings);

// "1/6 octave", "none": for headers and legends.
std::string SmoothingText(int fraction);

}  // namespace velotune::measure
