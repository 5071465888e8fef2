/*
 * Computes the simulated path's exact frequency response on a 32768-point grid by multiplying the
 * analytic responses of the processor's chains, drivers and rate change with the room's spectrum
 * and the convolver's latency. An inverse transform of that product finds the impulse response's
 * peak; the phase is referenced to it before only the 20 Hz to 20 kHz bins are kept.
 * TrueResponseText prints the result as header lines and one line per point.
 */
#include "sim/audio/TrueResponse.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include "sim/audio/Drivers.h"
#include "sim/audio/Oversampler.h"
#include "sim/audio/RoomConvolver.h"

namespace velotune::simaudio {

namespace {

constexpr std::size_t kSize = 32768;  // longer than any room with the processor's ringing
constexpr std::size_t kBins = kSize / 2 + 1;

// The room's DTFT at every bin.
std::vector<std::complex<double>> RoomSpectrum(const Room& room) {
    std::vector<float> x(kSize, 0.0f);
    // Only the first kSize samples of the room enter; a shorter room is zero-padded.
    const std::size_t n = std::min(kSize, room.response.size());
    std::copy_n(room.response.begin(), n, x.begin());
    std::vector<kiss_fft_cpx> spectrum(kBins);
    kiss_fftr_cfg forward = kiss_fftr_alloc(static_cast<int>(kSize), 0, nullptr, nullptr);
    kiss_fftr(forward, x.data(), spectrum.data());
    kiss_fftr_free(forward);
    std::vector<std::complex<double>> out(kBins);
    for (std::size_t k = 0; k < kBins; ++k) out[k] = {spectrum[k].r, spectrum[k].i};
    return out;
}

// The peak of the impulse response behind `h`, in samples.
std::size_t PeakOf(const std::vector<std::complex<double>>& h) {
    std::vector<kiss_fft_cpx> spectrum(kBins);
    for (std::size_t k = 0; k < kBins; ++k) {
        spectrum[k] = {static_cast<float>(h[k].real()), static_cast<float>(h[k].imag())};
    }
    std::vector<float> x(kSize);
    kiss_fftr_cfg inverse = kiss_fftr_alloc(static_cast<int>(kSize), 1, nullptr, nullptr);
    // The unscaled inverse multiplies every sample by kSize, which does not move the largest
    // magnitude.
    kiss_fftri(inverse, spectrum.data(), x.data());
    kiss_fftr_free(inverse);
    const auto peak =
        std::max_element(x.begin(), x.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    // Being a circular transform, a peak at negative time would show up as an index near kSize.
    return static_cast<std::size_t>(peak - x.begin());
}

}  // namespace

TrueResponse ComputeTrueResponse(const ProcessorDesign& design, const Room& room) {
    const std::vector<std::complex<double>> roomSpectrum = RoomSpectrum(room);
    // The partitioned room plays out one partition late.
    const double latency = room.isSingleImpulse() ? 0.0 : kConvolverLatency;
    std::vector<std::complex<double>> h(kBins);
    for (std::size_t k = 0; k < kBins; ++k) {
        // Bin k is k x 48000 / 32768 Hz, about 1.465 k Hz: bin 14 is 20.5 Hz and bin 13653 is
        // 19999.5 Hz, the first and last kept below.
        const double hz = static_cast<double>(k) * kAudioRate / kSize;
        if (k == kBins - 1) {  // the Nyquist bin: the rate change has nothing there
            h[k] = 0.0;
            continue;
        }
        const std::complex<double> delay =
            std::polar(1.0, -2.0 * std::numbers::pi * hz * design.delaySamples / kProcessorRate);
        const std::complex<double> outputs = design.treble.responseAt(hz) * TweeterResponse(hz) +
                                             design.bass.responseAt(hz) * WooferResponse(hz);
        const std::complex<double> late =
            std::polar(1.0, -2.0 * std::numbers::pi * hz * latency / kAudioRate);
        h[k] =
            design.input.responseAt(hz) * delay * outputs * OversamplerResponse(hz) * late * roomSpectrum[k];
    }
    TrueResponse out;
    const std::size_t peak = PeakOf(h);
    // For example, a peak at sample 2000 gives 41.667 ms.
    out.peakMs = static_cast<double>(peak) / kAudioRate * 1000.0;
    for (std::size_t k = 0; k < kBins; ++k) {
        const double hz = static_cast<double>(k) * kAudioRate / kSize;
        if (hz < 20.0 || hz > 20000.0) continue;
        // Time zero at the peak.
        const std::complex<double> v =
            h[k] * std::polar(1.0, 2.0 * std::numbers::pi * static_cast<double>(k * peak % kSize) / kSize);
        const double magnitude = std::abs(v);
        // A zero magnitude is written as -300 dB instead of taking the log of zero.
        out.points.push_back({hz, magnitude > 0.0 ? 20.0 * std::log10(magnitude) : -300.0,
                              std::arg(v) * 180.0 / std::numbers::pi});
    }
    return out;
}

std::string TrueResponseText(const TrueResponse& response, const std::vector<std::string>& notes) {
    std::string text = "* Velotune simulated loudspeaker: true response (processor, drivers, room)\n";
    for (const std::string& note : notes) text += "* " + note + "\n";
    char line[96];
    std::snprintf(line, sizeof line, "* time zero: the impulse response's peak, %.3f ms after the sink\n",
                  response.peakMs);
    text += line;
    text += "* Freq(Hz) SPL(dB) Phase(degrees)\n";
    // Reserves about 32 characters per point so the text grows once.
    text.reserve(text.size() + response.points.size() * 32);
    for (const TruePoint& p : response.points) {
        // '%.' formats follow the C locale; the program never changes LC_NUMERIC.
        std::snprintf(line, sizeof line, "%.3f %.3f %.2f\n", p.frequency, p.levelDb, p.phaseDeg);
        text += line;
    }
    return text;
}

}  // namespace velotune::simaudio
