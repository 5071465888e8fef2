// The sweep, the deconvolution and the analysis on synthetic recordings:
// known filters recovered, delays found, averages aligned, the noise floor.

#include "measure/Analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/SyntheticPath.h"
#include "measure/TakeChecks.h"

namespace velotune::measure {
namespace {

using testing::Biquad;
using testing::Through;

// Settings that give 20 log10 |H| as the level: the calibration cancels the
// sweep's level.
MeasureSettings Exact(int rate = 48000, int smoothing = 0) {
    MeasureSettings s;
    s.sweepSeconds = 5;
    s.sampleRate = rate;
    s.smoothingFraction = smoothing;
    s.calibrated = true;
    // calibrationDb is the negative of the play level, so a sweep at -12 dBFS gets +12 dB and a
    // unity path reads 0 dB; the calibrated test below shows the reading is input dBFS plus
    // calibrationDb (-32 + 94 = 62).
    s.calibrationDb = -s.levelDbfs;
    return s;
}

// Frames a recording must hold for one take: the played signal plus the plan's pre and tail
// frames. The synthetic paths are cut to this length.
std::size_t RecordingFrames(const TakePlan& plan) {
    return plan.play.size() + plan.tailFrames + plan.preFrames;
}

// Largest absolute gap in dB between the measured fine curve and the filter's exact magnitude,
// each taken at the point's own frequency; 0 when fine is empty.
double WorstError(const Measurement& m, const Biquad& filter, int rate) {
    double worst = 0;
    for (const MeasuredPoint& p : m.fine) worst = std::max(worst, std::fabs(p.db - filter.db(p.hz, rate)));
    return worst;
}

struct FilterCase {
    const char* name;
    int rate;
    // Captureless lambdas convert to this plain function pointer, so each case builds its filter
    // for its own sample rate.
    Biquad (*make)(int rate);
};

TEST(Analysis, RecoversKnownFiltersOverTheWholeBand) {
    const FilterCase cases[] = {
        {"peak 1 kHz +6 dB", 48000, [](int r) { return Biquad::Peaking(1000, 2, 6, r); }},
        {"dip 8 kHz -9 dB", 44100, [](int r) { return Biquad::Peaking(8000, 4, -9, r); }},
        {"high-pass 80 Hz", 48000, [](int r) { return Biquad::HighPass(80, 0.7, r); }},
        {"low-pass 5 kHz", 96000, [](int r) { return Biquad::LowPass(5000, 0.7, r); }},
        {"bass peak 40 Hz +8 dB", 48000, [](int r) { return Biquad::Peaking(40, 3, 8, r); }},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A plan is made per case because the rates differ (44.1, 48 and 96 kHz) and the sweep and
        // the filter must share one rate.
        const TakePlan plan = PlanTake(Exact(c.rate));
        const Biquad filter = c.make(c.rate);
        // 777 samples of delay: an arbitrary offset that the analysis has to find before the
        // filter can come out right.
        const Analysis a = AnalyseRecording(plan, Through(plan.play, filter, 777, RecordingFrames(plan)));
        ASSERT_TRUE(a.measurement) << a.refusal;
        EXPECT_LT(WorstError(*a.measurement, filter, c.rate), 0.05);
        // Exact equality: the fine curve's ends are the band edges themselves, not nearby bins.
        EXPECT_EQ(a.measurement->fine.front().hz, 20.0);
        EXPECT_EQ(a.measurement->fine.back().hz, 20000.0);
        // The graph's grid carries the same curve.
        const Measurement& m = *a.measurement;
        // gridFirst and gridLast bound the filled part of the graph grid, both inclusive; grid
        // points outside them are not compared.
        for (int i = m.gridFirst; i <= m.gridLast; ++i) {
            const MeasuredPoint& p = m.grid[static_cast<std::size_t>(i)];
            ASSERT_NEAR(p.db, filter.db(p.hz, c.rate), 0.05) << p.hz;
        }
    }
}

TEST(Analysis, FindsTheDelayToOneSample) {
    const TakePlan plan = PlanTake(Exact());
    // Delays in samples, from none up to 20000 (416.7 ms at 48 kHz). The reported milliseconds
    // times 48 give samples back, to within a hundredth of a sample.
    for (const std::size_t delay : {0u, 1u, 1023u, 20000u}) {
        const Analysis a = AnalyseRecording(plan, Through(plan.play, Biquad{}, delay, RecordingFrames(plan)));
        ASSERT_TRUE(a.measurement) << a.refusal;
        ASSERT_EQ(a.measurement->takeDelaysMs.size(), 1u);
        EXPECT_NEAR(a.measurement->takeDelaysMs[0] * 48.0, static_cast<double>(delay), 0.01);
        // A pure delay reads flat, and its phase is taken from the peak.
        EXPECT_LT(WorstError(*a.measurement, Biquad{}, 48000), 0.01);
        // Zero phase across the band shows the phase is referred to the found delay, so a pure
        // delay leaves no linear phase ramp behind.
        for (const MeasuredPoint& p : a.measurement->fine) ASSERT_NEAR(p.phaseDeg, 0.0, 0.5) << p.hz;
    }
}

// The stream's delay moves between averages (by whole audio blocks): each
// sweep is found where it came back and the averages add up in phase.
TEST(Analysis, AlignsAveragesThatCameBackWithDifferentDelays) {
    MeasureSettings s = Exact();
    s.averages = 3;
    const TakePlan plan = PlanTake(s);
    const Biquad filter = Biquad::Peaking(3000, 1.5, -6, 48000);
    // 300 samples, then 1024 and 2048 more: shifts of one and two 1024-frame blocks.
    const std::size_t delays[] = {300, 1324, 3372};
    const std::size_t sweep = plan.sweep.samples.size();
    // 4000 extra frames so the third sweep, 3372 samples late, still ends inside the recording.
    std::vector<float> recording(RecordingFrames(plan) + 4000, 0.0f);
    for (std::size_t k = 0; k < 3; ++k) {
        // Sweep k starts k sweep lengths after the pre frames, so the averages sit back to back;
        // each is delayed on its own and the three are summed into one recording.
        std::vector<float> one(plan.preFrames + k * sweep, 0.0f);
        one.insert(one.end(), plan.sweep.samples.begin(), plan.sweep.samples.end());
        const std::vector<float> back = Through(one, filter, delays[k], recording.size());
        for (std::size_t i = 0; i < recording.size(); ++i) recording[i] += back[i];
    }
    const Analysis a = AnalyseRecording(plan, recording);
    ASSERT_TRUE(a.measurement) << a.refusal;
    ASSERT_EQ(a.measurement->takeDelaysMs.size(), 3u);
    // Each take's delay is found on its own: 300, 1324 and 3372 samples.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(a.measurement->takeDelaysMs[k] * 48.0, delays[k], 0.01);
    EXPECT_LT(WorstError(*a.measurement, filter, 48000), 0.05);
}

// A stream that skips a block in the middle of a sweep without saying so:
// the halves of that sweep come back at two delays. Worth a retake, never
// a curve.
TEST(Analysis, AskForARetakeWhenASweepSkipped) {
    MeasureSettings s = Exact();
    s.averages = 2;
    const TakePlan plan = PlanTake(s);
    const std::size_t sweep = plan.sweep.samples.size();
    // Worked case: the second sweep's first half comes back 300 samples late and its second half
    // 1324 late, as if one 1024-frame block went missing at the midpoint.
    const std::size_t half = sweep / 2;
    std::vector<float> recording(RecordingFrames(plan) + 4000, 0.0f);
    const auto add = [&](std::size_t at, std::size_t first, std::size_t count, std::size_t delay) {
        std::vector<float> part(at, 0.0f);
        part.insert(part.end(), plan.sweep.samples.begin() + static_cast<std::ptrdiff_t>(first),
                    plan.sweep.samples.begin() + static_cast<std::ptrdiff_t>(first + count));
        const std::vector<float> back = Through(part, Biquad{}, delay, recording.size());
        for (std::size_t i = 0; i < recording.size(); ++i) recording[i] += back[i];
    };
    // The first average is whole and at one delay, so only the second sweep is split.
    add(plan.preFrames, 0, sweep, 300);
    add(plan.preFrames + sweep, 0, half, 300);
    add(plan.preFrames + sweep + half, half, sweep - half, 300 + 1024);
    const Analysis a = AnalyseRecording(plan, recording);
    EXPECT_FALSE(a.measurement);
    // No measurement, the retake flag set and the fixed skip text as the refusal.
    EXPECT_TRUE(a.retake);
    EXPECT_EQ(a.refusal, kSkippedText);
}

TEST(Analysis, LoopbackGivesTheTimeOfFlightAsPhase) {
    MeasureSettings s = Exact();
    s.loopbackReference = true;
    const TakePlan plan = PlanTake(s);
    const std::size_t frames = RecordingFrames(plan);
    const std::vector<float> reference = Through(plan.play, Biquad{}, 500, frames);
    const std::vector<float> mic = Through(plan.play, Biquad{}, 500 + 48, frames);  // 1 ms later
    // Two interleaved channels per frame: even samples hold the microphone, odd samples the
    // loopback reference.
    std::vector<float> recorded(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) recorded[2 * f] = mic[f], recorded[2 * f + 1] = reference[f];
    const Analysis a = AnalyseRecording(plan, recorded);
    ASSERT_TRUE(a.measurement) << a.refusal;
    // The take delay is the reference's, 500 samples or 10.417 ms, not the microphone's 548.
    EXPECT_NEAR(a.measurement->takeDelaysMs[0], 500 / 48.0, 0.01);
    // 1 ms of flight: -360 degrees a kHz; at 250 Hz, -90.
    const auto at250 = std::find_if(a.measurement->fine.begin(), a.measurement->fine.end(),
                                    [](const MeasuredPoint& p) { return p.hz >= 250; });
    // Phase is the microphone against the reference: 48 extra samples at 48 kHz is 1 ms, so the
    // phase is -360 x hz / 1000 degrees.
    EXPECT_NEAR(at250->phaseDeg, -360.0 * at250->hz / 1000.0, 1.0);
}

TEST(Analysis, NoiseFloorFallsWithAveragesAndMarksLowSnr) {
    // A low-pass leaves the top octaves far below the noise.
    const Biquad filter = Biquad::LowPass(1000, 0.7, 48000);
    double floor[2] = {0, 0};
    // One average, then four. Four takes cut the power of incoherent noise by 4, that is 10 log10
    // 4 = 6.02 dB, the drop checked at the end.
    for (const int averages : {1, 4}) {
        MeasureSettings s = Exact(48000, 6);
        s.averages = averages;
        const TakePlan plan = PlanTake(s);
        const Analysis a =
            AnalyseRecording(plan, Through(plan.play, filter, 1000, RecordingFrames(plan), 0, -70));
        ASSERT_TRUE(a.measurement) << a.refusal;
        const Measurement& m = *a.measurement;
        double sum = 0;
        for (const MeasuredPoint& p : m.fine) sum += p.noiseDb;
        // Mean noiseDb over the fine points; slot 0 holds the one-average run, slot 1 the
        // four-average run.
        floor[averages == 1 ? 0 : 1] = sum / static_cast<double>(m.fine.size());
        for (const MeasuredPoint& p : m.fine) {
            // Below 2 kHz the 1 kHz low-pass has not yet brought the sweep down near the noise.
            if (p.hz < 2000) {
                EXPECT_FALSE(p.lowSnr()) << p.hz << " Hz: " << p.snrDb;
            }
            // -12 dBFS through -52 dB at 20 kHz against -70 dBFS of noise.
            if (p.hz > 15000) {
                EXPECT_TRUE(p.lowSnr()) << p.hz << " Hz: " << p.snrDb;
            }
        }
    }
    EXPECT_NEAR(floor[0] - floor[1], 6.0, 1.0);
}

TEST(Analysis, LevelIsRelativeToTheMeanUnlessCalibrated) {
    MeasureSettings s = Exact(48000, 6);
    // Uncalibrated, the curve is shifted to its own mean, so the 20 dB loss on a flat path reads 0
    // dB everywhere.
    s.calibrated = false;
    const TakePlan plan = PlanTake(s);
    const Analysis a = AnalyseRecording(plan, Through(plan.play, Biquad{}, 100, RecordingFrames(plan), -20));
    ASSERT_TRUE(a.measurement) << a.refusal;
    for (const MeasuredPoint& p : a.measurement->fine) ASSERT_NEAR(p.db, 0.0, 0.02) << p.hz;
    s.calibrated = true;
    // With calibration the reading is absolute: input dBFS plus calibrationDb.
    s.calibrationDb = 94;
    const TakePlan calibrated = PlanTake(s);
    const Analysis b =
        AnalyseRecording(calibrated, Through(calibrated.play, Biquad{}, 100, RecordingFrames(plan), -20));
    ASSERT_TRUE(b.measurement) << b.refusal;
    // -12 dBFS played, -20 dB on the way: -32 dBFS at the input, 62 dB SPL.
    EXPECT_NEAR(b.measurement->fine[200].db, 62.0, 0.02);
}

struct RefusalCase {
    const char* name;
    double gainDb;
    Biquad filter;
    // Prefix the refusal text must start with.
    const char* starts;
};

TEST(Analysis, RefusesSilentAndClippedTakes) {
    const TakePlan plan = PlanTake(Exact());
    // A gain of -200 dB leaves no sweep at all. The second case adds -70 dBFS of noise, so a take
    // holding only noise is refused the same way.
    const RefusalCase cases[] = {
        {"silent", -200, Biquad{}, kNoSignalText},
        {"noise only", -200, Biquad{}, kNoSignalText},
        // The resonance lifts 2 kHz to +8 dBFS; it clips on the way up.
        {"clips", 0, Biquad::Peaking(2000, 4, 20, 48000), "the input clipped at 1"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the noise-only case gets audible noise; the others are noiseless at -200 dBFS.
        const double noise = std::string(c.name) == "noise only" ? -70 : -200;
        const Analysis a = AnalyseRecording(
            plan, Through(plan.play, c.filter, 2000, RecordingFrames(plan), c.gainDb, noise));
        EXPECT_FALSE(a.measurement);
        // rfind at position 0 can match only at the start, so this checks for a prefix.
        EXPECT_EQ(a.refusal.rfind(c.starts, 0), 0u) << a.refusal;
    }
    // Where it clipped: between 1.5 and 2 kHz, said in Hz.
    const Analysis a =
        AnalyseRecording(plan, Through(plan.play, cases[2].filter, 2000, RecordingFrames(plan)));
    // std::stod reads the number after the fixed prefix and stops at the space before Hz.
    const double hz = std::stod(a.refusal.substr(std::string("the input clipped at ").size()));
    EXPECT_GT(hz, 1500);
    EXPECT_LT(hz, 2000);
    EXPECT_TRUE(a.refusal.ends_with(" Hz: lower the level")) << a.refusal;
}

TEST(TakeChecks, ClippedTextGivesThreeFigures) {
    // Three significant figures: 1247.3 rounds to 1250, 45.23 to 45.2 and 19990 to 20000.
    EXPECT_EQ(ClippedText(1247.3), "the input clipped at 1250 Hz: lower the level");
    EXPECT_EQ(ClippedText(45.23), "the input clipped at 45.2 Hz: lower the level");
    EXPECT_EQ(ClippedText(19990), "the input clipped at 20000 Hz: lower the level");
}

}  // namespace
}  // namespace velotune::measure
