#pragma once
// A loudspeaker path made of numbers for the offline tests: a biquad, a
// delay, noise and an ADC that clips at full scale; and a stand-in sound
// card that plays through it, can report dropouts, fail or stall until it is
// cancelled, as a real one can.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "audio/DuplexAudio.h"

namespace velotune::measure::testing {

// Audio EQ Cookbook sections, evaluated exactly and run sample by sample.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    static Biquad Peaking(double hz, double q, double db, int rate) {
        const double a = std::pow(10.0, db / 40.0), w = 2 * std::numbers::pi * hz / rate;
        const double alpha = std::sin(w) / (2 * q), a0 = 1 + alpha / a;
        return {(1 + alpha * a) / a0, -2 * std::cos(w) / a0, (1 - alpha * a) / a0, -2 * std::cos(w) / a0,
                (1 - alpha / a) / a0};
    }
    static Biquad HighPass(double hz, double q, int rate) {
        const double w = 2 * std::numbers::pi * hz / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
        const double a0 = 1 + alpha;
        return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    static Biquad LowPass(double hz, double q, int rate) {
        const double w = 2 * std::numbers::pi * hz / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
        const double a0 = 1 + alpha;
        return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    }

    double db(double hz, int rate) const {
        const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
        return 20 * std::log10(std::abs((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z)));
    }

    std::vector<double> run(const std::vector<float>& x) const {
        std::vector<double> y(x.size());
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            y[i] = b0 * x[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = x[i], y2 = y1, y1 = y[i];
        }
        return y;
    }
};

// The played signal through `filter` and `delay` frames, `gain` dB, white
// noise at `noiseDbfs` RMS, clipped at full scale: `frames` of recording.
inline std::vector<float> Through(const std::vector<float>& play, const Biquad& filter, std::size_t delay,
                                  std::size_t frames, double gainDb = 0, double noiseDbfs = -200,
                                  unsigned seed = 1) {
    const std::vector<double> y = filter.run(play);
    std::vector<float> out(frames, 0.0f);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, std::pow(10.0, noiseDbfs / 20.0));
    const double gain = std::pow(10.0, gainDb / 20.0);
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = (i >= delay && i - delay < y.size() ? gain * y[i - delay] : 0.0) + noise(random);
        out[i] = static_cast<float>(std::clamp(v, -1.0, 1.0));
    }
    return out;
}

class StandInAudio : public audio::DuplexAudio {
public:
    Biquad filter;
    std::size_t delay = 4800;
    double gainDb = 0;
    double noiseDbfs = -90;
    int dropoutTakes = 0;  // the first this many takes report an input overflow
    bool stall = false;    // hangs until stopped
    std::string error;
    int takes = 0;

    audio::TakeResult take(const audio::TakeRequest& request, std::stop_token stop,
                           const audio::TakeProgress& progress) override {
        ++takes;
        audio::TakeResult r;
        r.inputChannels = request.inputChannels;
        while (stall && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (stop.stop_requested()) {
            r.cancelled = true;
            return r;
        }
        if (!error.empty()) {
            r.error = error;
            return r;
        }
        r.latencySeconds = 0.2;
        const std::size_t frames = request.play.size() + request.tailFrames +
                                   static_cast<std::size_t>(r.latencySeconds * request.sampleRate);
        const std::vector<float> mic =
            Through(request.play, filter, delay, frames, gainDb, noiseDbfs, static_cast<unsigned>(takes));
        r.recorded.resize(frames * static_cast<std::size_t>(request.inputChannels));
        for (std::size_t f = 0; f < frames; ++f) {
            r.recorded[f * static_cast<std::size_t>(request.inputChannels)] = mic[f];
            if (request.inputChannels == 2)  // the loopback: the played signal, 100 frames late
                r.recorded[f * 2 + 1] =
                    f >= 100 && f - 100 < request.play.size() ? request.play[f - 100] : 0.0f;
        }
        if (takes <= dropoutTakes) r.inputOverflows = 1;
        if (progress) progress(1.0);
        return r;
    }
};

}  // namespace velotune::measure::testing
