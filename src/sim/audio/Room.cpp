#include "sim/audio/Room.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "sim/audio/Section.h"

namespace velotune::simaudio {

namespace {

constexpr double kSpeedOfSound = 343.0;
constexpr double kLength = 0.30;      // s
constexpr double kFadeLength = 0.06;  // s, at the end
constexpr std::size_t kMaxRoomSamples = 3 * 48000;

// A section at 48 kHz run over the whole response (the graph's designs are
// for 192 kHz: scale the frequency by the rate ratio).
void Filter(std::vector<double>& x, BiquadShape shape, double hz, double q, double db) {
    const Section c = Section::Of(DesignBiquad(shape, hz * (kSampleRate / kAudioRate), q, db));
    SectionState state;
    for (double& v : x) v = state.run(c, v);
}

// An impulse of `amount` at `at` samples (fractional: split over two samples),
// through a one-pole low-pass at `dullHz` (a wall absorbs the top end).
void AddReflection(std::vector<double>& x, double at, double amount, double dullHz) {
    const double a = std::exp(-2.0 * std::numbers::pi * dullHz / kAudioRate);
    const auto first = static_cast<std::size_t>(at);
    const double frac = at - static_cast<double>(first);
    double level = amount * (1.0 - a);
    for (std::size_t n = first; n < x.size() && std::abs(level) > 1e-9; ++n) {
        x[n] += level * (1.0 - frac);
        if (n + 1 < x.size()) x[n + 1] += level * frac;
        level *= a;
    }
}

}  // namespace

Room BuiltInRoom(std::uint32_t seed) {
    std::mt19937 random(seed * 7919u + 17u);
    auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    std::vector<double> x(static_cast<std::size_t>(kLength * kAudioRate), 0.0);
    const double direct = 1.0 / kSpeedOfSound * kAudioRate;  // a metre away
    x[static_cast<std::size_t>(std::lround(direct))] = 1.0;
    // Early reflections: a path 0.5 to 4 m longer than the direct one.
    const int reflections = 4 + static_cast<int>(random() % 3);
    for (int r = 0; r < reflections; ++r) {
        const double extra = uniform(0.5, 4.0);
        const double path = 1.0 + extra;
        AddReflection(x, direct + extra / kSpeedOfSound * kAudioRate, uniform(0.35, 0.7) / path,
                      uniform(2500.0, 9000.0));
    }
    // The diffuse tail: decaying noise from 8 ms after the direct sound.
    const double rt60 = uniform(0.18, 0.28);
    const double tailLevel = uniform(0.012, 0.02);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> tail(x.size(), 0.0);
    for (std::size_t n = static_cast<std::size_t>(direct + 0.008 * kAudioRate); n < x.size(); ++n) {
        const double t = (static_cast<double>(n) - direct) / kAudioRate;
        tail[n] = tailLevel * noise(random) * std::exp(-6.908 * t / rt60);
    }
    Filter(tail, BiquadShape::LowPass, 5000.0, 0.7, 0.0);
    for (std::size_t n = 0; n < x.size(); ++n) x[n] += tail[n];
    // Room modes: one resonance in each of four bands below 200 Hz, and a
    // cancellation (the floor bounce) in the low midrange.
    const double bands[4][2] = {{32.0, 48.0}, {55.0, 80.0}, {90.0, 125.0}, {140.0, 190.0}};
    for (const auto& band : bands) {
        Filter(x, BiquadShape::Peaking, uniform(band[0], band[1]), uniform(2.5, 4.5), uniform(3.0, 7.0));
    }
    Filter(x, BiquadShape::Peaking, uniform(220.0, 400.0), uniform(1.5, 3.0), uniform(-7.0, -4.0));
    // Faded out, so that nothing is cut off short.
    const auto fade = static_cast<std::size_t>(kFadeLength * kAudioRate);
    for (std::size_t k = 0; k < fade; ++k) {
        x[x.size() - fade + k] *=
            0.5 * (1.0 + std::cos(std::numbers::pi * static_cast<double>(k) / static_cast<double>(fade)));
    }
    Room room;
    room.response.assign(x.begin(), x.end());
    room.description = "built-in room " + std::to_string(seed);
    return room;
}

Room SingleImpulseRoom() { return {{1.0f}, "none (a single impulse)"}; }

RoomRead ReadRoomFile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {{}, path + ": " + sf_strerror(nullptr)};
    RoomRead read;
    if (info.samplerate != 48000) {
        read.error = path + ": the room must be at 48000 Hz, this file is at " +
                     std::to_string(info.samplerate) + " Hz";
    } else if (info.frames <= 0 || static_cast<std::size_t>(info.frames) > kMaxRoomSamples) {
        read.error = path + ": the room must be 1 sample to 3 s long";
    } else {
        std::vector<float> frames(static_cast<std::size_t>(info.frames) *
                                  static_cast<std::size_t>(info.channels));
        const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
        if (got != info.frames) {
            read.error = path + ": " + sf_strerror(file);
        } else {
            read.room.response.resize(static_cast<std::size_t>(info.frames));
            for (std::size_t n = 0; n < read.room.response.size(); ++n) {
                read.room.response[n] = frames[n * static_cast<std::size_t>(info.channels)];
            }
            const bool silent = std::all_of(read.room.response.begin(), read.room.response.end(),
                                            [](float v) { return v == 0.0f; });
            const bool finite = std::all_of(read.room.response.begin(), read.room.response.end(),
                                            [](float v) { return std::isfinite(v); });
            if (silent || !finite)
                read.error = path + ": the room's impulse response is " + (silent ? "silent" : "not finite");
            read.room.description = path;
        }
    }
    sf_close(file);
    if (!read.error.empty()) read.room = {};
    return read;
}

}  // namespace velotune::simaudio
