// A measurement through a private PipeWire server against velotune-sim
// --audio: what it measures against the true response the simulator
// reports, a setting changed on the line in the next take, averaging, and
// the bad days (silence, clipping, a device gone, Cancel), which give their
// words and change nothing. Short sweeps: these run in every CI build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <kiss_fftr.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/PortAudioDuplex.h"
#include "fit/MeasurementText.h"
#include "protocol/Frames.h"
#include "support/SpawnedSim.h"
#include "measure/MeasureRun.h"
#include "measure/Smoothing.h"
#include "measure/TakeChecks.h"
#include "support/PrivateAudioSuite.h"

namespace velotune {
namespace {

using testing::CommandOutput;

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The true response smoothed as a measurement is: the power spectrum taken
// onto a uniform grid and read through the measurement's own smoother.
class SmoothedTruth {
public:
    explicit SmoothedTruth(const std::string& path) {
        const fit::CurveRead curve = fit::ReadCurveFile(path);
        error_ = curve.error;
        if (!curve.ok()) return;
        const auto& p = curve.points;
        binHz_ = (p.back().frequency - p.front().frequency) / static_cast<double>(p.size() - 1);
        std::vector<double> power(static_cast<std::size_t>(p.back().frequency / binHz_) + 1, 0.0);
        std::size_t k = 0;
        for (std::size_t i = 0; i < power.size(); ++i) {
            const double hz = static_cast<double>(i) * binHz_;
            if (hz < p.front().frequency) continue;
            while (k + 2 < p.size() && p[k + 1].frequency < hz) ++k;
            const double t =
                std::clamp((hz - p[k].frequency) / (p[k + 1].frequency - p[k].frequency), 0.0, 1.0);
            const double db = p[k].levelDb + t * (p[k + 1].levelDb - p[k].levelDb);
            power[i] = std::pow(10.0, db / 10.0);
        }
        smoother_.emplace(std::move(power), binHz_, measure::kSweepStartHz, measure::kSweepEndHz);
    }
    const std::string& error() const { return error_; }
    double db(double hz, int fraction) const { return 10.0 * std::log10(smoother_->at(hz, fraction)); }

private:
    std::string error_;
    double binHz_ = 1;
    std::optional<measure::PowerSmoother> smoother_;
};

class PipeWireMeasure : public testing::PrivateAudioSuite {
protected:
    // velotune-sim --audio with `extra` options, its true response in true.txt.
    std::unique_ptr<testing::SpawnedSim> startSim(std::vector<std::string> extra) {
        std::filesystem::remove(file("sim.log"));
        extra.insert(extra.end(), {"--audio", "--true-response", file("true.txt")});
        auto sim = std::make_unique<testing::SpawnedSim>(file("ttySim"), file("sim.log"), extra);
        EXPECT_TRUE(sim->ready()) << FileText(file("sim.log.out")) << audio_->logs();
        return sim;
    }

    static measure::MeasureRequest Request(double sweepSeconds, int averages, double levelDbfs = -12) {
        measure::MeasureRequest r;
        r.settings.sweepSeconds = sweepSeconds;
        r.settings.averages = averages;
        r.settings.levelDbfs = levelDbfs;
        return r;
    }

    static measure::MeasureOutcome MeasureNow(const measure::MeasureRequest& request,
                                              std::stop_token stop = {}) {
        audio::PortAudioDuplex audio;
        return measure::Measure(audio, request, stop);
    }

    // Sends `cells` (cell, value) of Mode1 to the simulator as the change
    // sender does, one frame each, and waits until its true response has
    // followed.
    void sendToSim(const std::vector<protocol::CommandFrame>& frames) {
        const std::string before = FileText(file("true.txt"));
        const int fd = ::open(file("ttySim").c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        for (const protocol::CommandFrame& f : frames) {
            ASSERT_EQ(::write(fd, f.bytes().data(), f.size()), static_cast<ssize_t>(f.size()));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (FileText(file("true.txt")) == before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(fd);
        ASSERT_NE(FileText(file("true.txt")), before) << "the simulator did not take the change";
    }
};

// The largest difference between the measured level (the take's own scale
// taken off: 20 log10 |H|) and the true one, both at 1/6 octave, over
// 40 Hz - 16 kHz.
double WorstError(const measure::Measurement& m, const SmoothedTruth& truth, double* worstHz) {
    double worst = 0;
    for (const measure::MeasuredPoint& p : m.fine) {
        if (p.hz < 40.0 || p.hz > 16000.0) continue;
        const double error = std::abs(p.db - m.levelOffsetDb - truth.db(p.hz, 6));
        if (error > worst) {
            worst = error;
            *worstHz = p.hz;
        }
    }
    return worst;
}

TEST_F(PipeWireMeasure, MeasuresTheTrueResponseOfTheLoudspeakerInItsRoom) {
    struct Case {
        std::vector<std::string> room;
        double toleranceDb;
    };
    const Case cases[] = {
        {{"--room-seed", "1"}, 0.5},
        {{"--room-seed", "2"}, 0.5},
        {{"--room-seed", "3"}, 0.5},
        {{"--room-none"}, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room.back());
        auto sim = startSim(c.room);
        ASSERT_TRUE(sim->ready());
        const SmoothedTruth truth(file("true.txt"));
        ASSERT_TRUE(truth.error().empty()) << truth.error();
        // On a loaded machine the server now and then drops a block of the
        // simulated loudspeaker's output, which no client is told of (about
        // one take in ten here): such a take is far off at a few
        // frequencies. One more take is allowed, and must meet the mark.
        double worst = 0, worstHz = 0, seconds = 0;
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const auto started = std::chrono::steady_clock::now();
            const measure::MeasureOutcome outcome = MeasureNow(Request(2.0, 1));
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            ASSERT_TRUE(outcome.measurement) << outcome.refusal;
            worst = WorstError(*outcome.measurement, truth, &worstHz);
            std::printf("room %s, take %d: worst error %.3f dB at %.0f Hz, measurement %.2f s for a 2 s sweep\n",
                        c.room.back().c_str(), attempt, worst, worstHz, seconds);
            if (worst <= c.toleranceDb) break;
        }
        EXPECT_LE(worst, c.toleranceDb) << "at " << worstHz << " Hz";
        RecordProperty("worst_error_db_" + c.room.back(), std::to_string(worst));
        // Measuring sent nothing to the processor.
        EXPECT_TRUE(sim->frames().empty());
    }
}

TEST_F(PipeWireMeasure, AnInputBandChangedOnTheLineShowsInTheNextTake) {
    auto sim = startSim({"--room-seed", "2"});
    ASSERT_TRUE(sim->ready());
    const measure::MeasureOutcome before = MeasureNow(Request(2.0, 1));
    ASSERT_TRUE(before.measurement) << before.refusal;

    // Input band 5 (1 kHz in the factory modes) to +6 dB in Mode1.
    ModeRecord record;
    record.assign(FactoryMode(0));
    record.setCell(BandGainCell(0, 5), 6.0f);
    sendToSim({protocol::EqBandFrame(record, 1, ChannelId::Input, 4)});
    const measure::MeasureOutcome after = MeasureNow(Request(2.0, 1));
    ASSERT_TRUE(after.measurement) << after.refusal;

    const auto levelAt = [](const measure::Measurement& m, double hz) {
        const measure::MeasuredPoint* best = &m.fine.front();
        for (const measure::MeasuredPoint& p : m.fine) {
            if (std::abs(std::log(p.hz / hz)) < std::abs(std::log(best->hz / hz))) best = &p;
        }
        return best->db - m.levelOffsetDb;
    };
    EXPECT_NEAR(levelAt(*after.measurement, 1000) - levelAt(*before.measurement, 1000), 6.0, 0.3);
    // Far from the band nothing moved.
    EXPECT_NEAR(levelAt(*after.measurement, 100) - levelAt(*before.measurement, 100), 0.0, 0.3);
}

// The noise in the impulse response's tail: with the room away, what comes
// 150 ms after the peak is the microphone's noise, besides the sweep's own
// band edges ringing at 20 Hz and 20 kHz (the same in every average, so
// they do not average away): the power between 1 and 8 kHz of 8192 samples
// there, Hann-windowed.
double TailNoiseDb(const measure::Measurement& m) {
    constexpr std::size_t kLength = 8192;
    const std::size_t from = static_cast<std::size_t>(m.impulsePeak) + 150 * 48;
    if (from + kLength > m.impulse.size()) return 0.0;
    std::vector<float> x(kLength);
    for (std::size_t i = 0; i < kLength; ++i)
        x[i] = m.impulse[from + i] *
               static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kLength));
    std::vector<kiss_fft_cpx> bins(kLength / 2 + 1);
    kiss_fftr_cfg forward = kiss_fftr_alloc(kLength, 0, nullptr, nullptr);
    kiss_fftr(forward, x.data(), bins.data());
    kiss_fftr_free(forward);
    double power = 0;
    for (std::size_t b = 1000 * kLength / 48000; b <= 8000 * kLength / 48000; ++b)
        power += double(bins[b].r) * bins[b].r + double(bins[b].i) * bins[b].i;
    return 10.0 * std::log10(power);
}

TEST_F(PipeWireMeasure, FourAveragesLowerTheNoiseFloorBySixDecibels) {
    auto sim = startSim({"--room-none", "--noise", "-40"});
    ASSERT_TRUE(sim->ready());
    const measure::MeasureOutcome one = MeasureNow(Request(2.0, 1));
    const measure::MeasureOutcome four = MeasureNow(Request(2.0, 4));
    ASSERT_TRUE(one.measurement) << one.refusal;
    ASSERT_TRUE(four.measurement) << four.refusal;
    ASSERT_GT(one.measurement->impulse.size(),
              static_cast<std::size_t>(one.measurement->impulsePeak + 150 * 48 + 8192));
    const double lowered = TailNoiseDb(*one.measurement) - TailNoiseDb(*four.measurement);
    EXPECT_GE(lowered, 5.0);
    EXPECT_LE(lowered, 7.0);
    std::printf("four averages lower the impulse response's noise by %.2f dB (%.1f to %.1f dB)\n", lowered,
                TailNoiseDb(*one.measurement), TailNoiseDb(*four.measurement));
}

// velotune-cli measure on a bad day: its words, exit status 1, no file, and
// no frame to the processor.
TEST_F(PipeWireMeasure, BadDaysAreSaidAndChangeNothing) {
    const std::string cli = std::string(VELOTUNE_CLI_PATH) +
                            " measure --output default --input default --sweep 1 -o " + file("m.txt") +
                            " --ir " + file("m.wav");
    const auto run = [&](const std::string& extra) {
        return CommandOutput(cli + " " + extra + " 2>&1; echo status $?");
    };
    const auto expectRefused = [&](const std::string& out, const std::string& says) {
        EXPECT_NE(out.find(says), std::string::npos) << out;
        EXPECT_NE(out.find("status 1"), std::string::npos) << out;
        EXPECT_FALSE(std::filesystem::exists(file("m.txt")));
        EXPECT_FALSE(std::filesystem::exists(file("m.wav")));
    };

    auto sim = startSim({"--room-none"});
    ASSERT_TRUE(sim->ready());
    ModeRecord record;
    record.assign(FactoryMode(0));
    {
        SCOPED_TRACE("clipping: +12 dB at 1 kHz on a full-scale sweep");
        record.setCell(BandGainCell(0, 5), 12.0f);
        sendToSim({protocol::EqBandFrame(record, 1, ChannelId::Input, 4)});
        const std::size_t frames = sim->frames().size();
        const std::string out = run("--level 0");
        expectRefused(out, "the input clipped at ");
        EXPECT_NE(out.find(" Hz: lower the level"), std::string::npos) << out;
        EXPECT_EQ(sim->frames().size(), frames);
    }
    {
        SCOPED_TRACE("silence: both outputs muted");
        record.setCell(cell::kTrebleMute, 1.0f);
        record.setCell(cell::kBassMute, 1.0f);
        sendToSim({*protocol::MuteFrame(record, 1, ChannelId::TrebleOutput),
                   *protocol::MuteFrame(record, 1, ChannelId::BassOutput)});
        const std::size_t frames = sim->frames().size();
        expectRefused(run(""), measure::kNoSignalText);
        EXPECT_EQ(sim->frames().size(), frames);
    }
    {
        SCOPED_TRACE("the device goes away in the middle of the take");
        auto cliDone = std::async(std::launch::async, [&] { return run("--sweep 6"); });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        sim->stop();
        ASSERT_EQ(cliDone.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        expectRefused(cliDone.get(), "no audio device");
    }
}

TEST_F(PipeWireMeasure, CancelEndsTheTakeAtOnce) {
    auto sim = startSim({"--room-seed", "1"});
    ASSERT_TRUE(sim->ready());
    std::stop_source stop;
    auto measuring =
        std::async(std::launch::async, [&] { return MeasureNow(Request(8.0, 2), stop.get_token()); });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto asked = std::chrono::steady_clock::now();
    stop.request_stop();
    ASSERT_EQ(measuring.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    const measure::MeasureOutcome outcome = measuring.get();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.measurement);
    EXPECT_TRUE(outcome.refusal.empty()) << outcome.refusal;
    // Far sooner than the 16 s the take had left; aborting and closing the
    // stream through ALSA's PipeWire plugin takes most of this on a loaded
    // machine.
    EXPECT_LT(took, 3.0);
    std::printf("cancelled take returned %.2f s after the stop request\n", took);
    EXPECT_TRUE(sim->frames().empty());
}

}  // namespace
}  // namespace velotune
