/*
 * Runs the simulated loudspeaker one audio-rate sample at a time: each sample is upsampled to
 * kOversampling fast samples, each fast sample passes the input chain, a delay line and the two
 * crossover-and-driver branches, and the sum is downsampled, convolved with the room and joined by
 * Gaussian noise. A design that apply() publishes is picked up at the start of process(), and
 * follow() resets only the section states that the new design newly uses.
 */
#include "sim/audio/SpeakerPath.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace velotune::simaudio {

double SpeakerPath::ChainState::run(const Chain& chain, double x) {
    for (int s = 0; s < chain.count; ++s) {
        const auto k = static_cast<std::size_t>(s);
        // chain.slots maps the k-th section to a state slot, so a section that keeps its slot
        // across designs keeps its memory.
        x = sections[chain.slots[k]].run(chain.sections[k], x);
    }
    return x * chain.gain;
}

void SpeakerPath::ChainState::follow(const Chain& chain) {
    std::array<bool, kMaxSections> now{};
    for (int s = 0; s < chain.count; ++s) now[chain.slots[static_cast<std::size_t>(s)]] = true;
    for (std::size_t slot = 0; slot < now.size(); ++slot) {
        // A slot the previous design did not use starts from zero; slots still in use keep their
        // state.
        if (now[slot] && !used[slot]) sections[slot] = {};
    }
    used = now;
}

// convolver_ and noiseState_ read the member options_, which is declared before them and so
// already holds the moved options; seed 0 gives noise state 1.
SpeakerPath::SpeakerPath(SpeakerOptions options, const CellValues& cells)
    : options_(std::move(options)),
      design_(DesignProcessor(cells)),
      convolver_(options_.room.response),
      noiseState_(options_.noiseSeed * 0x9E3779B97F4A7C15ull + 1) {
    // Unit-variance noise times this gives the chosen RMS: -70 dBFS is 10^(-3.5), about 0.00032.
    noiseScale_ = options_.noiseDbfs < -200.0 ? 0.0 : std::pow(10.0, options_.noiseDbfs / 20.0);
    const ProcessorDesign& d = design_.current();
    input_.follow(d.input);
    treble_.follow(d.treble);
    bass_.follow(d.bass);
    tweeter_.follow(TweeterChain());
    woofer_.follow(WooferChain());
}

void SpeakerPath::apply(const CellValues& cells) { design_.publish(DesignProcessor(cells)); }

// Gaussian white noise: xorshift64* and the polar Box-Muller method.
double SpeakerPath::noise() {
    // Each accepted pair yields two independent values; the second is kept for the next call.
    if (haveSpare_) {
        haveSpare_ = false;
        return spareNoise_;
    }
    auto uniform = [this] {
        noiseState_ ^= noiseState_ >> 12;
        noiseState_ ^= noiseState_ << 25;
        noiseState_ ^= noiseState_ >> 27;
        // The top 53 bits of the xorshift64* output, scaled to [0, 1) and then mapped to [-1, 1).
        return static_cast<double>((noiseState_ * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53 * 2.0 - 1.0;
    };
    double u = 0, v = 0, s = 0;
    do {
        u = uniform();
        v = uniform();
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double m = std::sqrt(-2.0 * std::log(s) / s);
    spareNoise_ = v * m;
    haveSpare_ = true;
    return u * m;
}

double SpeakerPath::processAtRate(double x, const ProcessorDesign& d) {
    x = input_.run(d.input, x);
    // The input delay: a doubled ring, so that any delay reads one slot.
    constexpr std::size_t kRing = kMaxDelaySamples + 1;
    // The write position moves down, so a sample d steps old sits d slots above it, and the
    // mirrored copy keeps that read inside the array for any delay up to kMaxDelaySamples.
    delayAt_ = delayAt_ == 0 ? kRing - 1 : delayAt_ - 1;
    delayLine_[delayAt_] = x;
    delayLine_[delayAt_ + kRing] = x;
    x = delayLine_[delayAt_ + static_cast<std::size_t>(d.delaySamples)];

    const double tweeter = tweeter_.run(TweeterChain(), treble_.run(d.treble, x));
    double woofer = woofer_.run(WooferChain(), bass_.run(d.bass, x));
    // The woofer's sound comes later by its lag.
    std::swap(woofer, wooferLag_[wooferAt_]);
    wooferAt_ = (wooferAt_ + 1) % wooferLag_.size();
    return tweeter + woofer;
}

void SpeakerPath::process(const float* in, float* out, std::size_t frames) {
#if defined(__SSE2__)
    // Filters ringing out into silence would otherwise crawl through
    // subnormal numbers.
    _mm_setcsr(_mm_getcsr() | 0x8040);  // flush to zero, denormals are zero
#endif
    // Only the processor's three chains change with a design; the driver chains stay as the
    // constructor set them.
    if (design_.take()) {
        const ProcessorDesign& d = design_.current();
        input_.follow(d.input);
        treble_.follow(d.treble);
        bass_.follow(d.bass);
    }
    const ProcessorDesign& d = design_.current();
    // Receives the kOversampling fast samples the upsampler makes from each input sample.
    std::array<double, kOversampling> fast{};
    for (std::size_t n = 0; n < frames; ++n) {
        up_.run(in ? in[n] : 0.0, fast);
        for (double& x : fast) x = processAtRate(x, d);
        const double atMicrophone =
            convolver_.run(static_cast<float>(down_.run(fast))) + noiseScale_ * noise();
        out[n] = static_cast<float>(std::clamp(atMicrophone, -1.0, 1.0));
    }
}

}  // namespace velotune::simaudio
