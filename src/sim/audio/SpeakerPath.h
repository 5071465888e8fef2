#pragma once
// The simulated loudspeaker in its room, sample by sample: what goes into
// the sink passes the processor (at 192 kHz, between a 4x up- and
// down-sampler), the two drivers and the room, and the microphone adds
// noise and clips at full scale, as a sound card's input does.
//
// Thread contract. apply() from one control thread: it designs the
// processor's sections there and hands them over through a LatestValue;
// process() from the audio thread only, which picks up the newest design at
// the start of each call (so a change is heard from the next block on),
// never waits and never allocates. Construct and destroy while neither runs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/ParameterStore.h"
#include "sim/audio/Drivers.h"
#include "sim/audio/LatestValue.h"
#include "sim/audio/Oversampler.h"
#include "sim/audio/ProcessorDesign.h"
#include "sim/audio/Room.h"
#include "sim/audio/RoomConvolver.h"

namespace velotune::simaudio {

struct SpeakerOptions {
    Room room = BuiltInRoom(1);
    double noiseDbfs = -70.0;  // RMS of the microphone's white noise; below -200: none
    std::uint64_t noiseSeed = 1;
};

class SpeakerPath {
public:
    SpeakerPath(SpeakerOptions options, const CellValues& cells);

    // Control thread.
    void apply(const CellValues& cells);

    // Audio thread. `in` may be null (silence in).
    void process(const float* in, float* out, std::size_t frames);

    // Audio-rate samples from the sink to the source, before the room's own
    // delay (the oversampler and the room's partitions).
    int latency() const { return kOversamplerDelay + convolver_.latency(); }
    const Room& room() const { return options_.room; }
    double noiseDbfs() const { return options_.noiseDbfs; }

private:
    struct ChainState {
        std::array<SectionState, kMaxSections> sections{};
        std::array<bool, kMaxSections> used{};
        double run(const Chain& chain, double x);
        void follow(const Chain& chain);  // a slot that comes back starts from rest
    };
    double noise();
    double processAtRate(double x, const ProcessorDesign& d);

    SpeakerOptions options_;
    LatestValue<ProcessorDesign> design_;
    // Audio thread from here on.
    ChainState input_, treble_, bass_, tweeter_, woofer_;
    std::array<double, 2 * (kMaxDelaySamples + 1)> delayLine_{};
    std::size_t delayAt_ = 0;
    std::array<double, kWooferLagSamples> wooferLag_{};
    std::size_t wooferAt_ = 0;
    Upsampler up_;
    Downsampler down_;
    RoomConvolver convolver_;
    double noiseScale_ = 0.0;
    std::uint64_t noiseState_;
    double spareNoise_ = 0.0;
    bool haveSpare_ = false;
};

}  // namespace velotune::simaudio
