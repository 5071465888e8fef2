/*
 * Measures the input level, the peak and the first clipping point on one channel of an interleaved
 * buffer, stepping by the channel count, and formats the clipping message. Silence reads as -200
 * dB.
 */
#include "measure/TakeChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velotune::measure {

double InputLevelDbfs(std::span<const float> interleaved, int channels, int channel, int sampleRate) {
    const auto stride = static_cast<std::size_t>(channels);
    const std::size_t frames = interleaved.size() / stride;
    // Blocks of rate / 20 frames are 50 ms: 2400 frames at 48 kHz. The 1 guards against a rate
    // below 20.
    const std::size_t block = std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate) / 20);
    double loudest = 0;
    for (std::size_t start = 0; start < frames; start += block) {
        const std::size_t end = std::min(frames, start + block);
        double sum = 0;
        for (std::size_t f = start; f < end; ++f) {
            const double v = interleaved[f * stride + static_cast<std::size_t>(channel)];
            sum += v * v;
        }
        // A sine of amplitude A has a mean square of A²/2, so twice the mean square gives the peak
        // as a power: a full-scale sine reads 1, which is 0 dBFS. A short final block is averaged
        // over its own length.
        loudest = std::max(loudest, 2.0 * sum / static_cast<double>(end - start));
    }
    // An empty or silent buffer gives -200 instead of the log of zero.
    return loudest > 1e-20 ? 10.0 * std::log10(loudest) : -200.0;
}

double PeakDbfs(std::span<const float> interleaved, int channels, int channel) {
    const auto stride = static_cast<std::size_t>(channels);
    float peak = 0;
    for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size(); i += stride)
        peak = std::max(peak, std::fabs(interleaved[i]));
    return peak > 1e-10f ? 20.0 * std::log10(peak) : -200.0;
}

std::optional<std::size_t> FirstClippedFrame(std::span<const float> interleaved, int channels, int channel) {
    // -0.5 dBFS is an amplitude of about 0.944.
    const auto limit = static_cast<float>(std::pow(10.0, kClipDbfs / 20.0));
    const auto stride = static_cast<std::size_t>(channels);
    for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size(); i += stride)
        if (std::fabs(interleaved[i]) >= limit) return i / stride;
    return std::nullopt;
}

std::string ClippedText(double hz) {
    // Three figures: 1247 Hz reads 1250 Hz, 45.23 Hz 45.2 Hz.
    char text[32];
    if (hz >= 100.0) {
        // Rounds to three significant figures: for 1247, floor(log10) = 3, so the unit is 10 and
        // the result is 125 · 10 = 1250.
        const double unit = std::pow(10.0, std::floor(std::log10(hz)) - 2.0);
        std::snprintf(text, sizeof text, "%.0f", std::round(hz / unit) * unit);
    } else {
        // Below 100 Hz, %.3g gives three figures directly: 45.23 prints as 45.2.
        std::snprintf(text, sizeof text, "%.3g", hz);
    }
    return std::string("the input clipped at ") + text + " Hz: lower the level";
}

}  // namespace velotune::measure
