/*
 * MakeSweep builds the exponential sine sweep with its fades. Deconvolver sizes one FFT for the
 * longer of the recording and the sweep and precomputes, once, the sweep's regularised inverse
 * spectrum, a running sum of its power, and bandLimit_, the result of deconvolving the sweep
 * itself. impulseResponse then only multiplies a recording's spectrum by that inverse and
 * transforms it back.
 */
#include "measure/Sweep.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "measure/MeasureSettings.h"

namespace velotune::measure {
namespace {

constexpr double kInBandRegularisation = 1e-7;
constexpr double kLowMargin = 0.7071;   // half an octave below the sweep
constexpr double kHighMargin = 1.1892;  // a quarter octave above it

// Raised-cosine rise from 0 (x <= 0) to 1 (x >= 1).
double Rise(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
}

}  // namespace

double Sweep::frequencyAt(double t) const {
    const double u = std::clamp(t / seconds(), 0.0, 1.0);
    // Geometric interpolation: halfway through, the sweep plays 20 · 1000^0.5 ≈ 632 Hz.
    return startHz * std::pow(endHz / startHz, u);
}

Sweep MakeSweep(double seconds, int rate, double levelDbfs) {
    Sweep s;
    s.sampleRate = rate;
    s.startHz = kSweepStartHz;
    s.endHz = kSweepEndHz;
    // 5 s at 48000 Hz gives 240000 samples.
    const auto n = static_cast<std::size_t>(std::lround(seconds * rate));
    const double octaveRate = std::log(s.endHz / s.startHz);
    // k makes the phase's derivative at t = 0 equal 2π · startHz, so the sweep starts at 20 Hz and
    // ends at endHz at `seconds`.
    const double k = 2.0 * std::numbers::pi * s.startHz * seconds / octaveRate;
    const double amplitude = std::pow(10.0, levelDbfs / 20.0);
    // A 5 s sweep fades in over min(0.05, 0.1) = 0.05 s, which is 2400 samples at 48 kHz; a 1 s
    // sweep fades in over 0.02 s.
    const double fadeIn = std::min(0.05, 0.02 * seconds) * rate;
    const double fadeOut = 0.005 * rate;
    s.samples.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double envelope =
            Rise(static_cast<double>(i) / fadeIn) * Rise(static_cast<double>(n - 1 - i) / fadeOut);
        s.samples[i] = static_cast<float>(amplitude * envelope *
                                          std::sin(k * (std::exp(t * octaveRate / seconds) - 1.0)));
    }
    return s;
}

Deconvolver::Deconvolver(const Sweep& sweep, std::size_t recordingFrames)
    : fft_(std::max(recordingFrames, sweep.samples.size())), rate_(sweep.sampleRate) {
    const std::vector<std::complex<float>> x = fft_.forward(sweep.samples);
    double peak = 0;
    // Regularisation is scaled by the sweep's strongest bin power, so beta does not depend on
    // level or FFT size.
    for (const auto& v : x) peak = std::max(peak, static_cast<double>(std::norm(v)));
    const double binHz = static_cast<double>(rate_) / static_cast<double>(fft_.size());
    inverse_.resize(x.size());
    std::vector<std::complex<float>> band(x.size());
    inversePowerSum_.assign(x.size() + 1, 0.0);
    for (std::size_t b = 0; b < x.size(); ++b) {
        const double hz = static_cast<double>(b) * binHz;
        // Octaves outside the band that is divided undamped: the sweep's
        // own band and a margin (the sweep still carries energy there), so
        // that the edges of 20 Hz and 20 kHz read true through the window.
        const double low = sweep.startHz * kLowMargin, high = sweep.endHz * kHighMargin;
        // Distance outside the band, in octaves; DC gets 10 and is therefore fully damped.
        const double outside = hz <= 0     ? 10.0
                               : hz < low  ? std::log2(low / hz)
                               : hz > high ? std::log2(hz / high)
                                           : 0.0;
        // Below the band the damping comes over an octave, above it over
        // half an octave (or less, up to the Nyquist frequency).
        const double width = hz < low ? 1.0 : 0.5;
        // beta rises from 1e-7 inside the band to 1 once `outside` reaches `width`. At 10 Hz, low
        // is 14.14 Hz, so outside = 0.5 octave, Rise(0.5) = 0.5 and beta ≈ 0.5.
        const double beta = kInBandRegularisation + (1.0 - kInBandRegularisation) * Rise(outside / width);
        const std::complex<double> xb(x[b]);
        // Regularised division: conj(X) / (|X|² + beta·peak) is close to 1/X where |X|² is much
        // larger than beta·peak, and small elsewhere.
        const std::complex<double> inv = std::conj(xb) / (std::norm(xb) + beta * peak);
        // The 1/size factor offsets RealFft's unnormalised round trip, so the inverse transform of
        // y · inverse_ comes out at unit scale.
        inverse_[b] = std::complex<float>(inv / static_cast<double>(fft_.size()));
        // The power sum uses the inverse before the 1/size scaling.
        inversePowerSum_[b + 1] = inversePowerSum_[b] + std::norm(inv);
        // The sweep's spectrum times its own inverse is the band limit that bandLimit_ transforms
        // back.
        band[b] = x[b] * inverse_[b];
    }
    bandLimit_ = fft_.inverse(band);
}

std::vector<float> Deconvolver::impulseResponse(std::span<const float> recording) const {
    std::vector<std::complex<float>> y =
        fft_.forward(recording.first(std::min(recording.size(), fft_.size())));
    for (std::size_t b = 0; b < y.size(); ++b) y[b] *= inverse_[b];
    return fft_.inverse(y);
}

double Deconvolver::inversePower(double lowHz, double highHz) const {
    const double binHz = static_cast<double>(rate_) / static_cast<double>(fft_.size());
    const std::size_t last = inverse_.size() - 1;
    auto first =
        static_cast<std::size_t>(std::clamp(std::floor(lowHz / binHz), 0.0, static_cast<double>(last)));
    auto end =
        static_cast<std::size_t>(std::clamp(std::ceil(highHz / binHz), 0.0, static_cast<double>(last))) + 1;
    // At least one bin is averaged, which keeps the divisor from being zero.
    end = std::max(end, first + 1);
    return (inversePowerSum_[end] - inversePowerSum_[first]) / static_cast<double>(end - first);
}

}  // namespace velotune::measure
