#pragma once
// One take through the sound card: a signal played on an output device while
// an input device records. The interface lets the measurement run against
// PortAudio (PortAudioDuplex.h) or a stand-in in the tests.
//
// Thread contract: take() blocks its caller (a measurement's own thread,
// never the window's) until the take is complete, refused or cancelled; it
// returns within about 50 ms of a stop request. One take at a time per
// object.

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace velotune::audio {

struct TakeRequest {
    std::string output;  // device names as audio-devices lists them; "default" always works
    std::string input;
    int sampleRate = 48000;
    int inputChannels = 1;    // 1, or 2 when input 2 carries a loopback reference
    int outputChannels = 1;   // playing the signal; a card that opens in pairs only gets a silent side
    std::vector<float> play;  // mono, full scale 1.0
    // Recorded beyond the played signal, on top of the stream's own
    // reported latency, so that the last of it comes back in.
    std::size_t tailFrames = 0;
};

struct TakeResult {
    std::vector<float> recorded;  // interleaved, `inputChannels` per frame
    int inputChannels = 1;
    int outputUnderflows = 0;   // callbacks that reported an output underflow
    int inputOverflows = 0;     // ... an input overflow
    double latencySeconds = 0;  // input + output latency the stream reported
    std::string error;          // why the take could not be made; empty on success
    bool cancelled = false;
    bool ok() const { return error.empty() && !cancelled; }
    bool dropouts() const { return outputUnderflows > 0 || inputOverflows > 0; }
};

// Progress of a take: the fraction of its frames recorded (0..1).
using TakeProgress = std::function<void(double)>;

class DuplexAudio {
public:
    virtual ~DuplexAudio() = default;
    virtual TakeResult take(const TakeRequest& request, std::stop_token stop,
                            const TakeProgress& progress) = 0;
};

}  // namespace velotune::audio
