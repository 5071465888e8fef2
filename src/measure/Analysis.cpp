#include "measure/Analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "measure/RealFft.h"
#include "measure/Smoothing.h"
#include "measure/TakeChecks.h"
#include "model/ValueTables.h"

namespace velotune::measure {
namespace {

// The noise floor is read here; it also lets the audio server settle: through
// PipeWire a stream's delay often moves once in its first half second.
constexpr double kPreSilenceSeconds = 0.5;
constexpr double kNoiseSkipSeconds = 0.05;  // devices may still settle at the very start
constexpr double kTailSeconds = 0.3;        // the last sweep's room tail, besides the latency
constexpr double kLatencyAllowance = 1.0;   // the stream's latency analysed at most
constexpr double kLeadSeconds = 0.02;       // kept before each take's window
// The window starts this far before the peak. The deconvolution limits the
// response to the swept band without shifting its phase, so the peak rings
// on both sides at the band's edges: a room window keeps the ringing before
// the peak (up to 300 ms: with less, a steep slope at 20 Hz reads a few
// tenths of a dB off), but stays clear of the sweep's second harmonic,
// which the deconvolution puts 0.1 x the sweep's length before the peak.
// A gate keeps 1 ms.
double PrePeakSeconds(const MeasureSettings& s) {
    return s.window == WindowKind::Gate ? 0.001 : std::min(0.3, 0.08 * s.sweepSeconds);
}
constexpr double kImpulseSeconds = 0.25;      // the impulse response kept is never shorter
constexpr double kLoopbackRoomSeconds = 0.1;  // room for the sound's flight after a loopback peak
constexpr int kFinePointsPerOctave = 48;
constexpr int kCoarsestExportFraction = 6;

std::size_t Frames(double seconds, int rate) { return static_cast<std::size_t>(std::lround(seconds * rate)); }

std::vector<float> Channel(std::span<const float> interleaved, int channels, int channel) {
    const auto stride = static_cast<std::size_t>(channels);
    std::vector<float> out(interleaved.size() / stride);
    for (std::size_t f = 0; f < out.size(); ++f)
        out[f] = interleaved[f * stride + static_cast<std::size_t>(channel)];
    return out;
}

double Rise(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
}

// Flat from the peak on, a raised-cosine fade-in over the first half of the
// stretch before the peak, and a fade-out over the end: a tenth of a room
// window, a quarter of a gate.
std::vector<double> WindowShape(std::size_t prePeak, std::size_t length, WindowKind kind) {
    const std::size_t total = prePeak + length;
    const double fadeIn = std::max(1.0, static_cast<double>(prePeak) / 2.0);
    const double fadeOut =
        std::max(1.0, static_cast<double>(length) * (kind == WindowKind::Room ? 0.1 : 0.25));
    std::vector<double> w(total);
    for (std::size_t i = 0; i < total; ++i)
        w[i] = Rise((static_cast<double>(i) + 0.5) / fadeIn) *
               Rise((static_cast<double>(total - i) - 0.5) / fadeOut);
    return w;
}

// The power spectrum of the stretch, per sample (Welch: Hann segments
// overlapping by half), at i * rate / segment Hz.
std::vector<double> NoiseSpectrum(std::span<const float> stretch, int rate, double& binHz) {
    const RealFft fft(static_cast<std::size_t>(rate) / 12);
    const std::size_t n = fft.size();
    binHz = static_cast<double>(rate) / static_cast<double>(n);
    std::vector<double> hann(n);
    double hannPower = 0;
    for (std::size_t i = 0; i < n; ++i) {
        hann[i] = Rise(2.0 * (static_cast<double>(i) + 0.5) / static_cast<double>(n)) *
                  Rise(2.0 * (static_cast<double>(n - i) - 0.5) / static_cast<double>(n));
        hannPower += hann[i] * hann[i];
    }
    std::vector<double> sum(fft.bins(), 0.0);
    int segments = 0;
    std::vector<float> segment(n);
    for (std::size_t start = 0; start + n <= stretch.size() || (segments == 0 && start == 0);
         start += n / 2) {
        for (std::size_t i = 0; i < n; ++i)
            segment[i] = start + i < stretch.size() ? static_cast<float>(stretch[start + i] * hann[i]) : 0.0f;
        const std::vector<std::complex<float>> x = fft.forward(segment);
        for (std::size_t b = 0; b < x.size(); ++b) sum[b] += std::norm(std::complex<double>(x[b]));
        ++segments;
    }
    for (double& v : sum) v /= hannPower * segments;
    return sum;
}

std::complex<double> Interpolated(const std::vector<std::complex<float>>& bins, double x) {
    x = std::clamp(x, 0.0, static_cast<double>(bins.size() - 2));
    const auto k = static_cast<std::size_t>(x);
    const double t = x - static_cast<double>(k);
    return std::complex<double>(bins[k]) * (1.0 - t) + std::complex<double>(bins[k + 1]) * t;
}

// The level of `ir[from, to)` in 1/3-octave bands from 25 Hz to 16 kHz, dB.
std::vector<double> BandLevels(const std::vector<float>& ir, std::size_t from, std::size_t to, int rate) {
    to = std::min(to, ir.size());
    const RealFft fft(std::max<std::size_t>(to - from, static_cast<std::size_t>(rate) / 4));
    const std::vector<std::complex<float>> bins = fft.forward(std::span(ir).subspan(from, to - from));
    std::vector<double> power(bins.size());
    for (std::size_t b = 0; b < bins.size(); ++b) power[b] = std::norm(std::complex<double>(bins[b]));
    const PowerSmoother smoother(std::move(power),
                                 static_cast<double>(rate) / static_cast<double>(fft.size()), kSweepStartHz,
                                 kSweepEndHz);
    std::vector<double> levels;
    for (double hz = 25.0; hz <= 16000.0; hz *= std::exp2(1.0 / 3)) {
        levels.push_back(10.0 * std::log10(std::max(smoother.at(hz, 3), 1e-30)));
    }
    return levels;
}

// A stream can skip without saying so (a server under load moves its delay
// by a block in the middle of a sweep): that sweep's response then differs
// from the others'. Compared where the average is within 30 dB of its
// loudest band, a sweep more than 3 dB off in a band spoils the take.
bool CopiesAgree(const std::vector<std::vector<float>>& copies, const std::vector<float>& average,
                 std::size_t from, std::size_t to, int rate) {
    if (copies.size() < 2) return true;
    const std::vector<double> mean = BandLevels(average, from, to, rate);
    const double loudest = *std::max_element(mean.begin(), mean.end());
    for (const std::vector<float>& copy : copies) {
        const std::vector<double> levels = BandLevels(copy, from, to, rate);
        for (std::size_t b = 0; b < levels.size(); ++b) {
            if (mean[b] > loudest - 30.0 && std::fabs(levels[b] - mean[b]) > 3.0) return false;
        }
    }
    return true;
}

}  // namespace

TakePlan PlanTake(const MeasureSettings& settings) {
    TakePlan plan;
    plan.settings = settings;
    plan.sweep = MakeSweep(settings.sweepSeconds, settings.sampleRate, settings.levelDbfs);
    plan.preFrames = Frames(kPreSilenceSeconds, settings.sampleRate);
    plan.tailFrames = Frames(kTailSeconds, settings.sampleRate);
    plan.play.assign(plan.preFrames, 0.0f);
    for (int k = 0; k < settings.averages; ++k)
        plan.play.insert(plan.play.end(), plan.sweep.samples.begin(), plan.sweep.samples.end());
    plan.analysisFrames = plan.play.size() + plan.tailFrames + Frames(kLatencyAllowance, settings.sampleRate);
    return plan;
}

Deconvolver MakeDeconvolver(const TakePlan& plan) { return Deconvolver(plan.sweep, plan.analysisFrames); }

Analysis AnalyseRecording(const TakePlan& plan, std::span<const float> recorded) {
    return AnalyseRecording(plan, MakeDeconvolver(plan), recorded);
}

std::size_t PeakIndex(std::span<const float> ir, std::size_t first, std::size_t count) {
    std::size_t best = first % ir.size();
    float loudest = -1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = (first + i) % ir.size();
        if (std::fabs(ir[at]) > loudest) {
            loudest = std::fabs(ir[at]);
            best = at;
        }
    }
    return best;
}

Analysis AnalyseRecording(const TakePlan& plan, const Deconvolver& deconvolver,
                          std::span<const float> recorded) {
    const MeasureSettings& s = plan.settings;
    const int rate = s.sampleRate;
    const int channels = plan.inputChannels();
    if (recorded.size() / static_cast<std::size_t>(channels) < plan.play.size())
        return {std::nullopt, "the take came back short"};
    const std::size_t size = deconvolver.size();
    recorded = recorded.first(std::min(recorded.size(), size * static_cast<std::size_t>(channels)));
    const std::size_t frames = recorded.size() / static_cast<std::size_t>(channels);
    if (InputLevelDbfs(recorded, channels, 0, rate) < kSilenceDbfs) return {std::nullopt, kNoSignalText};
    if (s.loopbackReference && InputLevelDbfs(recorded, channels, 1, rate) < kSilenceDbfs)
        return {std::nullopt, "no signal on the loopback reference (input 2): check its cable"};

    const std::vector<float> response = deconvolver.impulseResponse(Channel(recorded, channels, 0));
    const std::vector<float> reference = s.loopbackReference
                                             ? deconvolver.impulseResponse(Channel(recorded, channels, 1))
                                             : std::vector<float>{};
    const std::vector<float>& timing = s.loopbackReference ? reference : response;

    // Each sweep's response lies after its start, before the next one's.
    const std::size_t sweepFrames = plan.sweep.samples.size();
    const auto search = static_cast<std::size_t>(0.9 * static_cast<double>(sweepFrames));
    std::vector<std::size_t> peaks;
    Measurement m;
    m.settings = s;
    for (int k = 0; k < s.averages; ++k) {
        const std::size_t start = plan.preFrames + static_cast<std::size_t>(k) * sweepFrames;
        peaks.push_back(PeakIndex(timing, start, search));
        m.takeDelaysMs.push_back(1000.0 * (static_cast<double>(peaks.back()) - static_cast<double>(start)) /
                                 rate);
    }

    // The sweep was playing f when the input clipped.
    for (int c = 0; c < channels; ++c) {
        const std::optional<std::size_t> clip = FirstClippedFrame(recorded, channels, c);
        if (!clip) continue;
        const std::size_t own = c == 0 ? PeakIndex(response, plan.preFrames, search) : peaks[0];
        const double since = std::max(0.0, static_cast<double>(*clip) - static_cast<double>(own));
        const double intoSweep = std::fmod(since, static_cast<double>(sweepFrames));
        return {std::nullopt, ClippedText(plan.sweep.frequencyAt(intoSweep / rate))};
    }

    const std::size_t windowFrames = Frames(s.windowMs / 1000.0, rate);
    const std::size_t lastNeeded = peaks.back() + std::min(windowFrames, Frames(0.1, rate));
    if (lastNeeded > frames) {
        return {std::nullopt, "the sound came back " + std::to_string(std::lround(m.takeDelaysMs.back())) +
                                  " ms late, later than the take could wait for"};
    }

    // The averages, each moved so that its timing peak sits at `lead`.
    const std::size_t prePeak = Frames(PrePeakSeconds(s), rate);
    const std::size_t lead = prePeak + Frames(kLeadSeconds, rate);
    const std::size_t kept = std::max(windowFrames, Frames(kImpulseSeconds, rate));
    const std::size_t span = lead + kept + (s.loopbackReference ? Frames(kLoopbackRoomSeconds, rate) : 0);
    std::vector<std::vector<float>> copies;
    std::vector<float> average(span, 0.0f);
    for (const std::size_t p : peaks) {
        const std::size_t start = p + size - lead;
        std::vector<float>& copy = copies.emplace_back(span);
        for (std::size_t i = 0; i < span; ++i) copy[i] = response[(start + i) % size];
        for (std::size_t i = 0; i < span; ++i) average[i] += copy[i];
    }
    for (float& v : average) v /= static_cast<float>(s.averages);

    const std::size_t peak = PeakIndex(average, 0, average.size());
    const std::size_t windowStart = peak >= prePeak ? peak - prePeak : 0;
    if (!CopiesAgree(copies, average, windowStart, windowStart + prePeak + windowFrames, rate))
        return {std::nullopt, kSkippedText, true};
    const std::size_t impulseEnd = std::min(average.size(), windowStart + prePeak + kept);
    m.impulse.assign(average.begin() + static_cast<std::ptrdiff_t>(windowStart),
                     average.begin() + static_cast<std::ptrdiff_t>(impulseEnd));
    m.impulsePeak = static_cast<int>(peak - windowStart);

    const std::vector<double> shape = WindowShape(peak - windowStart, windowFrames, s.window);
    std::vector<float> windowed(shape.size(), 0.0f);
    double shapePower = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const std::size_t at = windowStart + i;
        windowed[i] = at < average.size() ? static_cast<float>(average[at] * shape[i]) : 0.0f;
        shapePower += shape[i] * shape[i];
    }
    // Time zero is the peak, or the loopback's peak. The band limit is
    // windowed alike with its own time zero there; dividing by it takes out
    // what the band's edges and the window do, and the delay up to time zero.
    const double timeZero = s.loopbackReference ? static_cast<double>(lead) - static_cast<double>(windowStart)
                                                : static_cast<double>(peak - windowStart);
    const std::vector<float>& band = deconvolver.bandLimit();
    const auto zero = static_cast<std::ptrdiff_t>(std::lround(timeZero));
    std::vector<float> bandWindowed(shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const std::ptrdiff_t at = (static_cast<std::ptrdiff_t>(i) - zero) % static_cast<std::ptrdiff_t>(size);
        const auto wrapped = static_cast<std::size_t>(at < 0 ? at + static_cast<std::ptrdiff_t>(size) : at);
        bandWindowed[i] = static_cast<float>(band[wrapped] * shape[i]);
    }

    const RealFft fft(std::max<std::size_t>(2 * windowed.size(), static_cast<std::size_t>(rate)));
    std::vector<std::complex<float>> spectrum = fft.forward(windowed);
    const std::vector<std::complex<float>> bandSpectrum = fft.forward(bandWindowed);
    const double binHz = static_cast<double>(rate) / static_cast<double>(fft.size());
    for (std::size_t b = 0; b < spectrum.size(); ++b) {
        // Outside the band the limit is near nothing and the spectrum means nothing.
        if (std::norm(bandSpectrum[b]) > 1e-6f) spectrum[b] /= bandSpectrum[b];
    }
    std::vector<double> power(spectrum.size());
    for (std::size_t b = 0; b < spectrum.size(); ++b) power[b] = std::norm(std::complex<double>(spectrum[b]));
    const PowerSmoother signal(std::move(power), binHz, kSweepStartHz, kSweepEndHz);

    // The noise before the sweep, as the deconvolution and the window pass
    // it into the response; averaging divides its power.
    const std::vector<float> mic =
        Channel(recorded.first(plan.preFrames * static_cast<std::size_t>(channels)), channels, 0);
    const std::size_t skip = std::min(Frames(kNoiseSkipSeconds, rate), mic.size() / 2);
    double noiseBinHz = 0;
    std::vector<double> noise = NoiseSpectrum(std::span(mic).subspan(skip), rate, noiseBinHz);
    for (std::size_t b = 0; b < noise.size(); ++b) {
        const double hz = static_cast<double>(b) * noiseBinHz;
        noise[b] *=
            deconvolver.inversePower(hz - noiseBinHz / 2, hz + noiseBinHz / 2) * shapePower / s.averages;
        noise[b] = std::max(noise[b], 1e-30);
    }
    const PowerSmoother noiseFloor(std::move(noise), noiseBinHz, kSweepStartHz, kSweepEndHz);

    const auto point = [&](double hz, int fraction) {
        const double p = std::max(signal.at(hz, fraction), 1e-30);
        const double n = noiseFloor.at(hz, fraction);
        const std::complex<double> h = Interpolated(spectrum, hz / binHz);
        double phase = std::arg(h) * 180.0 / std::numbers::pi;
        if (phase <= -180.0) phase += 360.0;
        return MeasuredPoint{hz, 10.0 * std::log10(p), phase, 10.0 * std::log10(p / n), 10.0 * std::log10(n)};
    };
    const int fineFraction =
        s.smoothingFraction == 0 ? 0 : std::max(s.smoothingFraction, kCoarsestExportFraction);
    for (int i = 0;; ++i) {
        const double hz = kSweepStartHz * std::exp2(static_cast<double>(i) / kFinePointsPerOctave);
        if (hz >= kSweepEndHz * (1 - 1e-9)) break;
        m.fine.push_back(point(hz, fineFraction));
    }
    m.fine.push_back(point(kSweepEndHz, fineFraction));

    if (s.calibrated) {
        m.levelOffsetDb = s.levelDbfs + s.calibrationDb;
    } else {
        double sum = 0;
        for (const MeasuredPoint& p : m.fine) sum += p.db;
        m.levelOffsetDb = -sum / static_cast<double>(m.fine.size());
    }
    for (MeasuredPoint& p : m.fine) {
        p.db += m.levelOffsetDb;
        p.noiseDb += m.levelOffsetDb;
    }

    m.gridFirst = -1;
    for (int i = 0; i < static_cast<int>(kGridSize); ++i) {
        const double hz = FrequencyTable[static_cast<std::size_t>(i)];
        if (hz < kSweepStartHz || hz > kSweepEndHz || hz >= 0.5 * rate) continue;
        if (m.gridFirst < 0) m.gridFirst = i;
        m.gridLast = i;
        MeasuredPoint p = point(hz, s.smoothingFraction);
        p.db += m.levelOffsetDb;
        p.noiseDb += m.levelOffsetDb;
        m.grid[static_cast<std::size_t>(i)] = p;
    }
    for (int i = 0; i < static_cast<int>(kGridSize); ++i) {
        const int from = std::clamp(i, m.gridFirst, m.gridLast);
        m.grid[static_cast<std::size_t>(i)] = m.grid[static_cast<std::size_t>(from)];
    }
    m.inputPeakDbfs = PeakDbfs(recorded, channels, 0);
    return {std::move(m), {}};
}

}  // namespace velotune::measure
