#pragma once
// What a perfect measurement of the simulated loudspeaker shows: the whole
// path from the sink to the source (processor, drivers, room, and the
// simulator's own rate change) at every 1.46 Hz (48 kHz / 32768) from 20 Hz
// to 20 kHz, computed from the same sections and room the audio runs
// through. Time zero for the phase is the peak of the path's impulse
// response, as a measurement program sets it.
// Pure functions; any thread.

#include <string>
#include <vector>

#include "sim/audio/ProcessorDesign.h"
#include "sim/audio/Room.h"

namespace velotune::simaudio {

struct TruePoint {
    double frequency;  // Hz
    double levelDb;    // dB re full scale in
    double phaseDeg;   // -180..180
};

struct TrueResponse {
    std::vector<TruePoint> points;
    double peakMs = 0;  // where the impulse response peaks, after the sound enters the processor
};

TrueResponse ComputeTrueResponse(const ProcessorDesign& design, const Room& room);

// As measurement programs export it: '*' header lines (the `notes` among
// them), then "freq spl phase" a line, '.' decimals.
std::string TrueResponseText(const TrueResponse& response, const std::vector<std::string>& notes);

}  // namespace velotune::simaudio
