#pragma once
// The exponential (logarithmic) sine sweep from 20 Hz to 20 kHz and the
// deconvolution that turns its recording back into an impulse response.
// Pure values and functions; any thread (a Deconvolver per thread).

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include "measure/RealFft.h"

namespace velotune::measure {

struct Sweep {
    std::vector<float> samples;  // the sweep at its level, fades included
    int sampleRate = 48000;
    double startHz = 0;
    double endHz = 0;
    double seconds() const { return static_cast<double>(samples.size()) / sampleRate; }
    // The frequency the sweep plays `t` seconds after it starts.
    double frequencyAt(double t) const;
};

// `seconds` long at `rate`, peak amplitude 10^(levelDbfs/20); a raised-
// cosine fade-in of 2 % of its length (at most 50 ms) and a 5 ms fade-out
// keep it from clicking.
Sweep MakeSweep(double seconds, int rate, double levelDbfs);

// Deconvolution by the sweep's regularised inverse spectrum: in the swept
// band the recording's spectrum is divided by the sweep's; outside it the
// division is damped (within half an octave) so that noise where nothing was
// played does not swamp the response. Built once per take layout.
class Deconvolver {
public:
    // `recordingFrames`: how long each recording is (one channel).
    Deconvolver(const Sweep& sweep, std::size_t recordingFrames);

    // The impulse response of a recording made while the sweep played from
    // its first sample on: size() samples, circular, the response to a sweep
    // that started at sample s appearing at s. One copy per sweep played.
    std::vector<float> impulseResponse(std::span<const float> recording) const;

    std::size_t size() const { return fft_.size(); }
    // What the deconvolution makes of a system that passes the sweep
    // unchanged: the band limit's own impulse response, its time zero at
    // sample 0 (circular). It rings on both sides at the band's edges; a
    // response windowed as this is windowed and divided by it reads true up
    // to the edges.
    const std::vector<float>& bandLimit() const { return bandLimit_; }
    int sampleRate() const { return rate_; }
    // |inverse|^2 averaged over the band lowHz..highHz: what the
    // deconvolution does to noise there.
    double inversePower(double lowHz, double highHz) const;

private:
    RealFft fft_;
    int rate_;
    std::vector<std::complex<float>> inverse_;
    std::vector<double> inversePowerSum_;
    std::vector<float> bandLimit_;  // running sum of |inverse|^2 over the bins
};

}  // namespace velotune::measure
