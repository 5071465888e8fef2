/*
 * Runs a measurement or a level check through a DuplexAudio and turns the result into an outcome
 * with a measurement, a refusal or a cancellation. Measure checks the settings, plans the take and
 * builds the deconvolver once, then loops: it plays and records, analyses a recording without
 * dropouts, and retakes after dropouts or a detected skip until kRetakes extra attempts are spent.
 * CheckLevel plays one faded tone and reads the input's level and peak. Both build their request
 * with TakeFor and stop through TakeEnded.
 */
#include "measure/MeasureRun.h"

#include <chrono>
#include <cmath>
#include <numbers>

#include "measure/Analysis.h"
#include "measure/TakeChecks.h"

namespace velotune::measure {
namespace {

constexpr double kToneSeconds = 1.0;
constexpr double kToneFadeSeconds = 0.02;
constexpr double kToneTailSeconds = 0.1;

// The plural s is dropped only for exactly one: 1 gives "1 input overflow", 3 gives "3 input
// overflows".
std::string Plural(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

audio::TakeRequest TakeFor(const MeasureRequest& request, std::vector<float> play, std::size_t tailFrames,
                           int inputChannels) {
    audio::TakeRequest take;
    take.output = request.outputDevice;
    take.input = request.inputDevice;
    take.sampleRate = request.settings.sampleRate;
    take.inputChannels = inputChannels;
    take.outputChannels = inputChannels;  // the loopback plays the sweep on output 2 as well
    take.play = std::move(play);
    take.tailFrames = tailFrames;
    return take;
}

// True when the take ends the run, cancelled or failed; `out` then says so.
template <class Outcome>
bool TakeEnded(const audio::TakeResult& result, const std::stop_token& stop, Outcome& out) {
    // Cancellation is checked first, so a stopped take reports cancelled even if it also carries
    // an error; otherwise refusal takes the result's error, which is empty on success and is what
    // the return value tests.
    if (result.cancelled || stop.stop_requested()) {
        out.cancelled = true;
        return true;
    }
    out.refusal = result.error;
    return !result.error.empty();
}

}  // namespace

std::string DropoutText(int outputUnderflows, int inputOverflows) {
    std::string text;
    // Overflows come first in the text although underflows come first in the parameters: (1, 2)
    // gives "2 input overflows and 1 output underflow".
    if (inputOverflows > 0) text = Plural(inputOverflows, "input overflow");
    if (outputUnderflows > 0)
        text += (text.empty() ? "" : " and ") + Plural(outputUnderflows, "output underflow");
    return text;
}

MeasureOutcome Measure(audio::DuplexAudio& audio, const MeasureRequest& request, std::stop_token stop,
                       const ProgressCallback& progress) {
    MeasureOutcome out;
    if (std::string problem = SettingsProblem(request.settings); !problem.empty()) {
        out.refusal = problem;
        return out;
    }
    const TakePlan plan = PlanTake(request.settings);
    const audio::TakeRequest take = TakeFor(request, plan.play, plan.tailFrames, plan.inputChannels());
    // Built once, outside the loop, so that every retake reuses it.
    const Deconvolver deconvolver = MakeDeconvolver(plan);
    audio::TakeResult result;
    Analysis analysis;
    int attempt = 1;
    for (;; ++attempt) {
        // The recording is most of the time; the analysis takes the last bit.
        const auto report = [&progress, attempt](double fraction) {
            // Recording fills progress from 0 to 0.95; the analysis then holds at 0.95 until
            // completion reports 1.0.
            if (progress) progress({Stage::Playing, 0.95 * fraction, attempt});
        };
        result = audio.take(take, stop, report);
        if (TakeEnded(result, stop, out)) return out;
        // A take with dropouts is never analysed; it goes straight to the retake check.
        if (!result.dropouts()) {
            if (progress) progress({Stage::Analysing, 0.95, attempt});
            analysis = AnalyseRecording(plan, deconvolver, result.recorded);
            // Any analysis not asking for a retake ends the loop, including a refusal such as
            // clipping or no signal.
            if (!analysis.retake) break;
        }
        // attempt starts at 1, so with kRetakes at 3 the refusal comes after the fourth spoilt
        // take and reports "after 4 attempts".
        if (attempt > kRetakes) {
            const std::string last = result.dropouts()
                                         ? DropoutText(result.outputUnderflows, result.inputOverflows)
                                         : std::string(kSkippedText);
            out.refusal = "the take was refused after " + std::to_string(attempt) +
                          " attempts, each with audio dropouts (last: " + last +
                          "): close other programs that use the sound card, or try another device";
            return out;
        }
    }
    if (!analysis.measurement) {
        out.refusal = analysis.refusal;
        return out;
    }
    out.measurement = std::move(analysis.measurement);
    out.measurement->outputDevice = request.outputDevice;
    out.measurement->inputDevice = request.inputDevice;
    // attempts is 1 when the first take succeeded.
    out.measurement->taken = std::chrono::system_clock::now();
    out.measurement->attempts = attempt;
    if (progress) progress({Stage::Analysing, 1.0, attempt});
    return out;
}

bool LevelReading::clipped() const { return peakDbfs >= kClipDbfs; }
bool LevelReading::silent() const { return inputDbfs < kSilenceDbfs; }

LevelOutcome CheckLevel(audio::DuplexAudio& audio, const MeasureRequest& request, std::stop_token stop,
                        const ProgressCallback& progress) {
    LevelOutcome out;
    if (std::string problem = SettingsProblem(request.settings); !problem.empty()) {
        out.refusal = problem;
        return out;
    }
    const int rate = request.settings.sampleRate;
    const auto frames = static_cast<std::size_t>(kToneSeconds * rate);
    const double fade = kToneFadeSeconds * rate;
    // dBFS to linear amplitude: -12 dBFS gives about 0.25.
    const double amplitude = std::pow(10.0, request.settings.levelDbfs / 20.0);
    std::vector<float> tone(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // A raised-cosine fade of 20 ms at each end: at 48 kHz fade is 960 frames, so frame 480
        // has edge 0.5 and envelope 0.5, and from frame 960 to 960 frames before the end the
        // envelope is 1.
        const double edge = std::min(static_cast<double>(i), static_cast<double>(frames - 1 - i)) / fade;
        const double envelope = edge >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge);
        tone[i] = static_cast<float>(
            amplitude * envelope *
            std::sin(2.0 * std::numbers::pi * kLevelToneHz * static_cast<double>(i) / rate));
    }
    const audio::TakeRequest take =
        TakeFor(request, std::move(tone), static_cast<std::size_t>(kToneTailSeconds * rate), 1);
    const audio::TakeResult result = audio.take(take, stop, [&progress](double fraction) {
        if (progress) progress({Stage::LevelCheck, fraction, 1});
    });
    if (TakeEnded(result, stop, out)) return out;
    out.reading = LevelReading{InputLevelDbfs(result.recorded, 1, 0, rate), PeakDbfs(result.recorded, 1, 0)};
    return out;
}

}  // namespace velotune::measure
