#pragma once
// One second-order section of the simulated processor at 192 kHz, run in
// transposed direct form II in double precision (a 20 Hz filter at 192 kHz
// has its poles too close to the unit circle for single precision), and its
// response at any frequency for the true response.
// Plain data; the state belongs to the audio thread.

#include <complex>

#include "graph/math/ResponseMath.h"

namespace velotune::simaudio {

// The rate the processor runs at: the graph's own, so that the sections are
// the graph's sections and realise exactly the response it draws.
inline constexpr double kProcessorRate = kSampleRate;

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
struct Section {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    static Section Of(const BiquadCoefficients& c) { return {c.b[0], c.b[1], c.b[2], c.a[1], c.a[2]}; }
    // H(e^jw) with z^-1 = `z1` and z^-2 = `z2` (the caller computes them once per frequency).
    std::complex<double> at(std::complex<double> z1, std::complex<double> z2) const {
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }
};

struct SectionState {
    double s1 = 0, s2 = 0;

    double run(const Section& c, double x) {
        const double y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }
};

}  // namespace velotune::simaudio
