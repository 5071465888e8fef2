#pragma once
// Takes through PortAudio. The output and the input device open as one
// stream: when both are the same PortAudio device that is one duplex device
// with one clock for playing and recording. When they are two devices (of
// one host API: ALSA, JACK, ...), PortAudio still runs them as one stream,
// but each device keeps its own clock: the recording may drift against the
// playback by the clocks' difference (tens of parts per million on common
// cards, well under a sample per second), and the delay between the two can
// differ from take to take; the measurement finds it in each take.
//
// Buffers are generous (at least 200 ms each way, or the device's own high
// latency if larger), so a loaded machine does not break a take; every
// under- and overflow the stream reports is counted. A device that stops
// delivering for 2 s in the middle of a take (unplugged, its server gone)
// ends the take with "no audio device ...".
//
// Thread contract: take() on one thread at a time (a measurement's thread);
// the stream's callback runs on PortAudio's thread and touches only the
// take's buffers and atomic counters.

#include "audio/DuplexAudio.h"

namespace velotune::audio {

inline constexpr double kMinimumLatencySeconds = 0.2;

class PortAudioDuplex final : public DuplexAudio {
public:
    TakeResult take(const TakeRequest& request, std::stop_token stop, const TakeProgress& progress) override;
};

}  // namespace velotune::audio
