// The simulated loudspeaker offline: the audio it makes against the true
// response it reports, and the processor's part of it against the graph.
#include <gtest/gtest.h>
#include <kiss_fftr.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "graph/math/ChannelResponse.h"
#include "model/ChannelLayout.h"
#include "model/ValueTables.h"
#include "sim/audio/Oversampler.h"
#include "sim/audio/SpeakerPath.h"
#include "sim/audio/TrueResponse.h"

namespace velotune::simaudio {
namespace {

constexpr std::size_t kTake = 32768;

SpeakerOptions Quiet(Room room) { return {std::move(room), -300.0, 1}; }

// The first kTake output samples for a unit impulse in (sent at -20 dB, so
// that no boost reaches the microphone's full scale).
std::vector<float> ImpulseResponse(SpeakerPath& path) {
    std::vector<float> in(kTake, 0.0f), out(kTake);
    in[0] = 0.1f;
    for (std::size_t at = 0; at < kTake; at += 1024) path.process(&in[at], &out[at], 1024);
    for (float& x : out) x *= 10.0f;
    return out;
}

std::vector<std::complex<double>> Spectrum(const std::vector<float>& x) {
    std::vector<kiss_fft_cpx> bins(kTake / 2 + 1);
    kiss_fftr_cfg forward = kiss_fftr_alloc(static_cast<int>(kTake), 0, nullptr, nullptr);
    kiss_fftr(forward, x.data(), bins.data());
    kiss_fftr_free(forward);
    std::vector<std::complex<double>> out;
    for (const auto& b : bins) out.emplace_back(b.r, b.i);
    return out;
}

double Db(std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); }

CellValues Factory() { return FactoryMode(0); }

// Settings that test the rate change hardest: a broad boost at the top, a
// sharp one near it, a deep narrow cut at the bottom, crossovers near the
// band's ends, delay and phase.
CellValues Extreme() {
    CellValues c = FactoryMode(0);
    c[BandGainCell(0, 10)] = 12.0f;
    c[BandFrequencyCell(0, 10)] = 20000.0f;
    c[BandQCell(0, 10)] = 0.4f;
    c[BandGainCell(0, 9)] = 12.0f;
    c[BandFrequencyCell(0, 9)] = 15100.0f;
    c[BandQCell(0, 9)] = 128.0f;
    c[BandGainCell(0, 1)] = -24.0f;
    c[BandFrequencyCell(0, 1)] = 20.1f;
    c[BandQCell(0, 1)] = 4.0f;
    c[BandGainCell(1, 4)] = -6.5f;
    c[cell::kTrebleHighPassType] = 6;
    c[cell::kTrebleHighPassFrequency] = 18000.0f;
    c[cell::kBassLowPassType] = 9;
    c[cell::kBassHighPassFrequency] = 40.0f;
    c[cell::kBassHighPassType] = 5;
    c[cell::kBassPhase] = 1;
    c[cell::kInputDelay] = 3.7f;
    return c;
}

TEST(SpeakerPath, TheAudioIsTheTrueResponse) {
    for (const Room& room : {SingleImpulseRoom(), BuiltInRoom(2)}) {
        for (const CellValues& cells : {Factory(), Extreme()}) {
            SpeakerPath path(Quiet(room), cells);
            const auto measured = Spectrum(ImpulseResponse(path));
            const TrueResponse truth = ComputeTrueResponse(DesignProcessor(cells), room);
            double worst = 0.0;
            for (const TruePoint& p : truth.points) {
                const auto bin = static_cast<std::size_t>(std::lround(p.frequency * kTake / kAudioRate));
                // Only where the level is well above the single-precision floor.
                if (p.levelDb < -60.0) continue;
                worst = std::max(worst, std::abs(Db(measured[bin]) - p.levelDb));
            }
            EXPECT_LT(worst, 0.02) << room.description;
        }
    }
}

// The processor's part of the true response is the graph's total, channel by
// channel, to 0.1 dB from 20 Hz to 16 kHz: what the graph predicts, the
// simulated loudspeaker does.
TEST(SpeakerPath, TheProcessorRealisesTheGraph) {
    std::vector<CellValues> cases{Factory(), Extreme(), FactoryMode(3)};
    // Every crossover type the pages offer, on both outputs, at both ends.
    for (int code : {0, 2, 3, 4, 5, 6, 7, 8, 9}) {
        for (float hz : {20.1f, 1000.0f, 15100.0f, 20000.0f}) {
            CellValues c = FactoryMode(0);
            c[cell::kTrebleHighPassType] = static_cast<float>(code);
            c[cell::kTrebleHighPassFrequency] = hz;
            c[cell::kBassLowPassType] = static_cast<float>(code);
            c[cell::kBassLowPassFrequency] = hz;
            c[cell::kBassHighPassType] = static_cast<float>(code);
            c[cell::kBassHighPassFrequency] = hz / 2;
            cases.push_back(c);
        }
    }
    for (const CellValues& cells : cases) {
        const ProcessorDesign d = DesignProcessor(cells);
        const std::pair<ChannelId, const Chain*> channels[] = {
            {ChannelId::Input, &d.input}, {ChannelId::TrebleOutput, &d.treble}, {ChannelId::BassOutput, &d.bass}};
        for (const auto& [channel, chain] : channels) {
            ResponseTable table;
            graph::ComputeChannelResponse(cells, channel, table);
            const double level = 20.0 * std::log10(std::abs(chain->gain));
            for (std::size_t i = 0; i < kGridSize; ++i) {
                const double hz = FrequencyTable[i];
                if (hz < 20.0 || hz > 16000.0) continue;
                const double simulated = Db(chain->responseAt(hz) * OversamplerResponse(hz)) - level;
                // Far down a crossover's stop band the dB are no longer a level worth comparing.
                if (table.total()[i] < -60.0) continue;
                ASSERT_NEAR(simulated, table.total()[i], 0.1)
                    << ChannelLayoutOf(channel).name << " at " << hz << " Hz";
            }
        }
    }
}

// A sine's amplitude over the last `n` samples of `x`.
double Amplitude(const std::vector<float>& x, std::size_t n) {
    double energy = 0.0;
    for (std::size_t k = x.size() - n; k < x.size(); ++k) energy += static_cast<double>(x[k]) * x[k];
    return std::sqrt(2.0 * energy / static_cast<double>(n));
}

TEST(SpeakerPath, MuteLevelAndPhaseAsTheOutputsSetThem) {
    struct Case {
        const char* what;
        int cellNumber;
        float value;
        double expectedDb;  // change of the 1 kHz sine's level at the microphone
    };
    // With the treble output muted only the bass output's sound is left, and so on.
    const CellValues factory = Factory();
    auto levelAt1k = [](const CellValues& cells) {
        const ProcessorDesign d = DesignProcessor(cells);
        return std::make_pair(d.treble.responseAt(1000.0) * TweeterResponse(1000.0),
                              d.bass.responseAt(1000.0) * WooferResponse(1000.0));
    };
    const auto [treble, bass] = levelAt1k(factory);
    const Case cases[] = {
        {"input level +6 dB", cell::kInputLevel, -4.0f, 6.0},
        {"treble muted", cell::kTrebleMute, 1.0f, Db(bass) - Db(treble + bass)},
        {"bass muted", cell::kBassMute, 1.0f, Db(treble) - Db(treble + bass)},
        {"bass inverted", cell::kBassPhase, 1.0f, Db(treble - bass) - Db(treble + bass)},
        {"both muted", cell::kTrebleMute, 3.0f, -400.0},  // with the bass muted below
    };
    std::vector<float> sine(24000);
    for (std::size_t n = 0; n < sine.size(); ++n) sine[n] = 0.1f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * n / kAudioRate));
    auto play = [&sine](const CellValues& cells) {
        SpeakerPath path(Quiet(SingleImpulseRoom()), cells);
        std::vector<float> out(sine.size());
        path.process(sine.data(), out.data(), sine.size());
        return Amplitude(out, 4800);
    };
    const double before = play(factory);
    for (const Case& c : cases) {
        CellValues cells = factory;
        cells[static_cast<std::size_t>(c.cellNumber)] = c.value;
        if (c.expectedDb < -300.0) {
            cells[cell::kBassMute] = 1.0f;
            EXPECT_EQ(play(cells), 0.0) << c.what;
            continue;
        }
        EXPECT_NEAR(20.0 * std::log10(play(cells) / before), c.expectedDb, 0.05) << c.what;
    }
}

TEST(SpeakerPath, TheInputDelayMovesTheImpulse) {
    auto peakOf = [](float delayMs) {
        CellValues cells = Factory();
        cells[cell::kInputDelay] = delayMs;
        SpeakerPath path(Quiet(SingleImpulseRoom()), cells);
        const auto x = ImpulseResponse(path);
        return std::max_element(x.begin(), x.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }) - x.begin();
    };
    const auto none = peakOf(0.0f);
    EXPECT_EQ(peakOf(1.0f) - none, 48);
    EXPECT_EQ(peakOf(10.0f) - none, 480);
    EXPECT_EQ(peakOf(25.0f) - none, 480);  // the page's limit holds
}

TEST(SpeakerPath, ALiveChangeIsHeardInTheNextBlock) {
    constexpr std::size_t kBlock = 1024;
    SpeakerPath path(Quiet(SingleImpulseRoom()), Factory());
    std::vector<float> sine(kBlock), out(kBlock);
    double phase = 0.0;
    auto block = [&] {
        for (float& s : sine) {
            s = 0.1f * static_cast<float>(std::sin(phase));
            phase += 2.0 * std::numbers::pi * 1000.0 / kAudioRate;
        }
        path.process(sine.data(), out.data(), kBlock);
        return Amplitude(out, kBlock / 4);
    };
    for (int k = 0; k < 8; ++k) block();
    const double before = block();
    CellValues louder = Factory();
    louder[cell::kInputLevel] = -4.0f;
    path.apply(louder);
    // The last quarter of the very next block already has the new level
    // (the output filters still settle from the step).
    const double after = block();
    EXPECT_NEAR(20.0 * std::log10(after / before), 6.0, 0.1);
}

TEST(SpeakerPath, TheMicrophoneHearsNoiseAtItsLevelAndClipsAtFullScale) {
    SpeakerPath path({SingleImpulseRoom(), -70.0, 7}, Factory());
    std::vector<float> out(48000);
    path.process(nullptr, out.data(), out.size());
    EXPECT_NEAR(20.0 * std::log10(Amplitude(out, out.size()) / std::sqrt(2.0)), -70.0, 0.3);

    std::vector<float> loud(4800, 0.0f);
    for (std::size_t n = 0; n < loud.size(); ++n) loud[n] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * n / kAudioRate));
    CellValues hot = Factory();
    hot[cell::kInputLevel] = 10.0f;
    SpeakerPath clipping({SingleImpulseRoom(), -70.0, 7}, hot);
    std::vector<float> clipped(loud.size());
    clipping.process(loud.data(), clipped.data(), loud.size());
    EXPECT_EQ(*std::max_element(clipped.begin(), clipped.end()), 1.0f);
    EXPECT_EQ(*std::min_element(clipped.begin(), clipped.end()), -1.0f);
}

}  // namespace
}  // namespace velotune::simaudio
