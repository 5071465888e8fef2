#include "sim/audio/Oversampler.h"

#include <cmath>
#include <numbers>

#include "sim/audio/Section.h"

namespace velotune::simaudio {

namespace {

// Zeroth-order modified Bessel function of the first kind, by its series.
double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

std::array<double, kOversamplerTaps> Design() {
    constexpr double kBeta = 10.0;                        // about 100 dB stop-band
    constexpr double kCutoff = 24000.0 / kProcessorRate;  // half the audio rate, in cycles per sample
    constexpr double kMiddle = (kOversamplerTaps - 1) / 2.0;
    std::array<double, kOversamplerTaps> taps{};
    double sum = 0.0;
    for (std::size_t n = 0; n < kOversamplerTaps; ++n) {
        const double t = static_cast<double>(n) - kMiddle;
        const double sinc = t == 0.0 ? 1.0
                                     : std::sin(2.0 * std::numbers::pi * kCutoff * t) /
                                           (2.0 * std::numbers::pi * kCutoff * t);
        const double r = t / kMiddle;
        taps[n] = sinc * BesselI0(kBeta * std::sqrt(1.0 - r * r)) / BesselI0(kBeta);
        sum += taps[n];
    }
    for (double& tap : taps) tap /= sum;
    return taps;
}

}  // namespace

const std::array<double, kOversamplerTaps>& OversamplerTaps() {
    static const std::array<double, kOversamplerTaps> taps = Design();
    return taps;
}

std::complex<double> OversamplerResponse(double hz) {
    // Linear phase: the magnitude is the taps' cosine sum about the middle.
    const auto& taps = OversamplerTaps();
    const double w = 2.0 * std::numbers::pi * hz / kProcessorRate;
    constexpr std::size_t kMiddle = (kOversamplerTaps - 1) / 2;
    double magnitude = taps[kMiddle];
    for (std::size_t k = 1; k <= kMiddle; ++k)
        magnitude += 2.0 * taps[kMiddle + k] * std::cos(w * static_cast<double>(k));
    return std::polar(magnitude * magnitude, -w * static_cast<double>(2 * kMiddle));
}

void Upsampler::run(double x, std::array<double, kOversampling>& out) {
    // The zero-stuffed stream's window holds one input per phase tap; phase p
    // of the output uses the taps p, p+4, p+8, ... (times 4 for the stuffing).
    at_ = at_ == 0 ? kPhaseTaps - 1 : at_ - 1;
    history_[at_] = x;
    history_[at_ + kPhaseTaps] = x;
    const auto& taps = OversamplerTaps();
    for (int p = 0; p < kOversampling; ++p) {
        double sum = 0.0;
        for (std::size_t k = 0; k < kPhaseTaps; ++k) {
            const std::size_t tap = static_cast<std::size_t>(p) + k * kOversampling;
            if (tap < kOversamplerTaps) sum += taps[tap] * history_[at_ + k];
        }
        out[static_cast<std::size_t>(p)] = kOversampling * sum;
    }
}

double Downsampler::run(const std::array<double, kOversampling>& in) {
    // The output is taken at the first of the four, so that up and down
    // together delay by a whole number of audio samples.
    auto push = [this](double x) {
        at_ = at_ == 0 ? kOversamplerTaps - 1 : at_ - 1;
        history_[at_] = x;
        history_[at_ + kOversamplerTaps] = x;
    };
    push(in[0]);
    const auto& taps = OversamplerTaps();
    double sum = 0.0;
    for (std::size_t k = 0; k < kOversamplerTaps; ++k) sum += taps[k] * history_[at_ + k];
    for (std::size_t p = 1; p < kOversampling; ++p) push(in[p]);
    return sum;
}

}  // namespace velotune::simaudio
