// velotune-sim --audio in a private PipeWire server: its sink and source are
// there (and the defaults), what is played into the sink comes out of the
// source shaped by the simulated loudspeaker, and it leaves the graph when
// told to end.
#include <gtest/gtest.h>
#include <kiss_fftr.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fit/MeasurementText.h"
#include "support/SpawnedSim.h"
#include "support/PrivateAudioSuite.h"

namespace velotune {
namespace {

using testing::CommandOutput;

// Nodes of the server whose media class is `mediaClass` and whose
// description names Velotune.
int VelotuneNodes(const std::string& mediaClass) {
    const std::string nodes = CommandOutput("pw-cli ls Node 2>/dev/null");
    int count = 0;
    std::size_t at = 0;
    while ((at = nodes.find("type PipeWire:Interface:Node", at)) != std::string::npos) {
        const std::size_t next = nodes.find("type PipeWire:Interface:Node", at + 1);
        const std::string block = nodes.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (block.find("media.class = \"" + mediaClass + "\"") != std::string::npos &&
            block.find("Velotune") != std::string::npos) {
            ++count;
        }
        at = next;
    }
    return count;
}

using PipeWireSpeaker = testing::PrivateAudioSuite;

// One second of tones at whole hertz, repeated: its spectrum over any whole
// second of the recording has the tones in their own bins, whatever the delay.
constexpr int kRate = 48000;
const std::vector<double> kTones{63, 250, 1000, 1900, 2500, 4000, 8000, 12500};

std::vector<float> Tones(int seconds) {
    std::mt19937 random(3);
    std::vector<double> phases;
    for (std::size_t k = 0; k < kTones.size(); ++k) phases.push_back(std::uniform_real_distribution<double>(0, 6.28)(random));
    std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t n = 0; n < x.size(); ++n) {
        double v = 0.0;
        for (std::size_t k = 0; k < kTones.size(); ++k) v += std::sin(2.0 * std::numbers::pi * kTones[k] * n / kRate + phases[k]);
        x[n] = static_cast<float>(0.05 * v);
    }
    return x;
}

bool WriteWav(const std::string& path, const std::vector<float>& x) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    sf_writef_float(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
    return true;
}

std::vector<float> ReadWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> x(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, x.data(), info.frames);
    sf_close(f);
    std::vector<float> first;
    for (std::size_t n = 0; n < x.size(); n += static_cast<std::size_t>(info.channels)) first.push_back(x[n]);
    return first;
}

// The level in dB of each tone in one second of `x` starting at `from`.
std::vector<double> ToneLevels(const std::vector<float>& x, std::size_t from) {
    std::vector<kiss_fft_cpx> bins(kRate / 2 + 1);
    kiss_fftr_cfg forward = kiss_fftr_alloc(kRate, 0, nullptr, nullptr);
    kiss_fftr(forward, x.data() + from, bins.data());
    kiss_fftr_free(forward);
    std::vector<double> levels;
    for (double hz : kTones) {
        const auto& b = bins[static_cast<std::size_t>(hz)];
        levels.push_back(20.0 * std::log10(std::hypot(b.r, b.i)));
    }
    return levels;
}

double TrueLevelAt(const fit::CurveRead& curve, double hz) {
    const auto& p = curve.points;
    auto it = std::lower_bound(p.begin(), p.end(), hz, [](const fit::CurvePoint& a, double f) { return a.frequency < f; });
    if (it == p.begin()) return it->levelDb;
    const auto before = std::prev(it);
    const double t = (hz - before->frequency) / (it->frequency - before->frequency);
    return before->levelDb + t * (it->levelDb - before->levelDb);
}

TEST_F(PipeWireSpeaker, PlaysIntoTheSinkAndIsHeardAtTheSource) {
    const std::string truePath = file("true.txt");
    testing::SpawnedSim sim(file("ttySim"), file("sim.log"),
                                  {"--audio", "--room-none", "--noise", "-90", "--true-response", truePath});
    ASSERT_TRUE(sim.ready()) << CommandOutput("cat " + file("sim.log.out")) << audio_->logs();
    EXPECT_EQ(VelotuneNodes("Audio/Sink"), 1);
    EXPECT_EQ(VelotuneNodes("Audio/Source"), 1);
    // The session manager has made them the defaults, which pipewire-alsa's
    // "default" device (and so PortAudio's) reaches.
    const std::string defaults = CommandOutput("pw-metadata 0 2>/dev/null");
    EXPECT_NE(defaults.find("default.audio.sink' value:'{\"name\":\"velotune-loudspeaker\"}"), std::string::npos) << defaults;
    EXPECT_NE(defaults.find("default.audio.source' value:'{\"name\":\"velotune-microphone\"}"), std::string::npos)
        << defaults;

    ASSERT_TRUE(WriteWav(file("tones.wav"), Tones(4)));
    // Recorded from the default source while the tones play into the default sink.
    const std::string recorded = file("recorded.wav");
    const std::string command = "pw-record --rate 48000 --channels 1 --format f32 " + recorded + " & rec=$!; sleep 0.5; " +
                                "timeout 20 pw-play " + file("tones.wav") + "; sleep 0.3; kill -INT $rec; wait $rec";
    CommandOutput(command);
    const std::vector<float> x = ReadWav(recorded);
    ASSERT_GE(x.size(), static_cast<std::size_t>(4 * kRate));

    // A second in the middle of the four the tones were heard, whatever the path's delay.
    std::size_t first = 0, last = x.size() - 1;
    while (first < last && std::abs(x[first]) < 1e-3f) ++first;
    while (last > first && std::abs(x[last]) < 1e-3f) --last;
    ASSERT_GE(last - first, static_cast<std::size_t>(3 * kRate));
    const std::vector<double> heard = ToneLevels(x, (first + last) / 2 - kRate / 2);
    const std::vector<float> played = Tones(1);
    const std::vector<double> sent = ToneLevels(played, 0);
    const fit::CurveRead truth = fit::ReadCurveFile(truePath);
    ASSERT_TRUE(truth.ok()) << truth.error;
    for (std::size_t k = 0; k < kTones.size(); ++k) {
        EXPECT_NEAR(heard[k] - sent[k], TrueLevelAt(truth, kTones[k]), 0.3) << kTones[k] << " Hz";
    }

    sim.stop();
    EXPECT_EQ(VelotuneNodes("Audio/Sink"), 0);
    EXPECT_EQ(VelotuneNodes("Audio/Source"), 0);
}

}  // namespace
}  // namespace velotune
