#pragma once
// The factor-4 rate change between the audio rate (48 kHz) and the
// processor's 192 kHz: one linear-phase low-pass (Kaiser-windowed sinc, 193
// taps, flat within 0.001 dB to 20 kHz, 100 dB down from 27 kHz) serves
// both ways. Up and down together delay by 48 samples at 48 kHz exactly.
//
// Thread contract: an instance belongs to one thread (the audio thread);
// no allocation after construction.

#include <array>
#include <complex>
#include <cstddef>

namespace velotune::simaudio {

inline constexpr int kOversampling = 4;
inline constexpr std::size_t kOversamplerTaps = 193;
// Of the up and down filters together, at the audio rate.
inline constexpr int kOversamplerDelay = static_cast<int>(kOversamplerTaps - 1) / kOversampling;

// The shared low-pass, at 192 kHz, with a DC gain of 1.
const std::array<double, kOversamplerTaps>& OversamplerTaps();

// The response of up and down together at `hz` (below 24 kHz), delay
// included: what the rate change does to a signal that passes it.
std::complex<double> OversamplerResponse(double hz);

class Upsampler {
public:
    // Four samples at 192 kHz for one at 48 kHz.
    void run(double x, std::array<double, kOversampling>& out);

private:
    static constexpr std::size_t kPhaseTaps = (kOversamplerTaps + kOversampling - 1) / kOversampling;
    std::array<double, 2 * kPhaseTaps> history_{};  // doubled, so each window is contiguous
    std::size_t at_ = 0;
};

class Downsampler {
public:
    // One sample at 48 kHz for four at 192 kHz.
    double run(const std::array<double, kOversampling>& in);

private:
    std::array<double, 2 * kOversamplerTaps> history_{};
    std::size_t at_ = 0;
};

}  // namespace velotune::simaudio
