/*
 * Plays a mono signal and records from an input device in one PortAudio duplex stream, blocking
 * until the recording is full, stopped, failed or stalled. take checks both devices and their
 * formats before opening and sizes the record buffer. It then shares a Transport with the stream
 * callback: the callback copies frames and advances the shared position, and take polls that
 * position every 20 ms for progress, cancel and stall. Every failure comes back as text in the
 * result.
 */
#include "audio/PortAudioDuplex.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/AudioDevices.h"
#include "audio/PortAudioLibrary.h"

namespace velotune::audio {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A position that does not move for longer than this is taken as the device having stopped.
constexpr auto kStallLimit = 2s;
// Short enough that a stop request is seen well within the 50 ms the interface promises.
constexpr auto kPollStep = 20ms;

// What the callback shares with the waiting thread.
struct Transport {
    const float* play = nullptr;
    std::size_t playFrames = 0;
    int outputChannels = 1;  // opened
    int playChannels = 1;    // the first ones, playing the signal; the rest are silent
    float* record = nullptr;
    std::size_t recordFrames = 0;
    int inputChannels = 1;
    // Frames done so far. Only the callback writes it, with release; take reads it with acquire,
    // so take sees the frames recorded before it.
    std::atomic<std::size_t> position{0};
    std::atomic<int> outputUnderflows{0};
    std::atomic<int> inputOverflows{0};
};

int Callback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
             PaStreamCallbackFlags flags, void* user) {
    auto& t = *static_cast<Transport*>(user);
    // An input underflow (silence put in) spoils the take as an overflow
    // (samples lost) does; so does an output overflow as an underflow.
    if ((flags & (paOutputUnderflow | paOutputOverflow)) != 0) t.outputUnderflows.fetch_add(1);
    if ((flags & (paInputOverflow | paInputUnderflow)) != 0) t.inputOverflows.fetch_add(1);
    const std::size_t at = t.position.load(std::memory_order_relaxed);
    auto* out = static_cast<float*>(output);
    const auto* in = static_cast<const float*>(input);
    // Frames past the signal play silence and frames past the record buffer are dropped, so a
    // callback that straddles the end stays in bounds. With two opened outputs and one playing,
    // each frame is written as sample, 0.
    for (unsigned long i = 0; i < frames; ++i) {
        const std::size_t frame = at + i;
        const float sample = frame < t.playFrames ? t.play[frame] : 0.0f;
        for (int c = 0; c < t.outputChannels; ++c) *out++ = c < t.playChannels ? sample : 0.0f;
        if (frame < t.recordFrames) {
            float* to = t.record + frame * static_cast<std::size_t>(t.inputChannels);
            for (int c = 0; c < t.inputChannels; ++c)
                to[c] = in != nullptr
                            ? in[i * static_cast<std::size_t>(t.inputChannels) + static_cast<std::size_t>(c)]
                            : 0.0f;
        }
    }
    t.position.store(at + frames, std::memory_order_release);
    // Returning paComplete once the buffer is full tells PortAudio to end the stream, which take
    // then sees as inactive.
    return at + frames >= t.recordFrames ? paComplete : paContinue;
}

std::string HostText() {
    const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
    return info != nullptr && info->errorText != nullptr && info->errorText[0] != '\0' ? info->errorText : "";
}

// Why a device could not be opened, in the words a user acts on.
std::string OpenError(const std::string& name, PaError e, int rate) {
    const std::string device = "audio device \"" + name + "\"";
    switch (e) {
    case paDeviceUnavailable: {
        const std::string host = HostText();
        return device + " is busy" + (host.empty() ? "" : ": " + host);
    }
    // At 48000 Hz this reads: audio device "default" does not take 48000 Hz.
    case paInvalidSampleRate: return device + " does not take " + std::to_string(rate) + " Hz";
    case paInvalidChannelCount: return device + " does not open with the channels needed";
    case paUnanticipatedHostError: {
        const std::string host = HostText();
        return device + ": " + (host.empty() ? Pa_GetErrorText(e) : host);
    }
    default: return device + ": " + Pa_GetErrorText(e);
    }
}

// "no audio device "default": it stopped during the take".
std::string StoppedText(const TakeRequest& request) {
    // Output "a" and input "b" give: no audio device "a" / "b": it stopped during the take. Equal
    // names are shown once.
    const std::string names =
        request.output == request.input ? request.input : request.output + "\" / \"" + request.input;
    return NoDeviceText(names) + ": it stopped during the take";
}

PaStreamParameters Parameters(int device, int channels, bool forOutput) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    const double high = forOutput ? info->defaultHighOutputLatency : info->defaultHighInputLatency;
    // The suggested latency is the device's default high latency, raised to kMinimumLatencySeconds
    // when that is lower.
    return {device, channels, paFloat32, std::max(kMinimumLatencySeconds, high), nullptr};
}

}  // namespace

TakeResult PortAudioDuplex::take(const TakeRequest& request, std::stop_token stop,
                                 const TakeProgress& progress) {
    TakeResult result;
    result.inputChannels = request.inputChannels;
    const PortAudioLibrary library;
    if (!library.ok()) {
        result.error = library.error();
        return result;
    }
    // A negative index means the name matched no device of that direction.
    const int outputDevice = FindDevice(request.output, true);
    if (outputDevice < 0) {
        result.error = NoDeviceText(request.output);
        return result;
    }
    const int inputDevice = FindDevice(request.input, false);
    if (inputDevice < 0) {
        result.error = NoDeviceText(request.input);
        return result;
    }
    // A duplex stream needs both devices under one host API, so a mixed pair is refused before
    // opening.
    if (Pa_GetDeviceInfo(outputDevice)->hostApi != Pa_GetDeviceInfo(inputDevice)->hostApi) {
        result.error = "audio devices \"" + request.output + "\" and \"" + request.input +
                       "\" belong to different audio systems; choose two of one";
        return result;
    }
    if (Pa_GetDeviceInfo(inputDevice)->maxInputChannels < request.inputChannels) {
        result.error =
            "audio device \"" + request.input + "\" has no input " + std::to_string(request.inputChannels);
        return result;
    }
    // The channels asked for; a card that opens in pairs only is opened as a
    // pair, the signal on output 1 (and 2 for a loopback), the other side
    // silent. Both sides playing it would be summed by a server that mixes
    // them into one sink.
    PaStreamParameters out = Parameters(outputDevice, request.outputChannels, true);
    if (Pa_IsFormatSupported(nullptr, &out, request.sampleRate) != paFormatIsSupported &&
        request.outputChannels < 2 && Pa_GetDeviceInfo(outputDevice)->maxOutputChannels >= 2)
        out = Parameters(outputDevice, 2, true);
    // Recorded for the callback, which fills every opened channel but puts the signal only on the
    // first request.outputChannels of them.
    const int outputChannels = out.channelCount;
    const PaStreamParameters in = Parameters(inputDevice, request.inputChannels, false);
    // Each side alone first, so that a refusal names the device that refused.
    if (const PaError e = Pa_IsFormatSupported(nullptr, &out, request.sampleRate); e != paFormatIsSupported) {
        result.error = OpenError(request.output, e, request.sampleRate);
        return result;
    }
    if (const PaError e = Pa_IsFormatSupported(&in, nullptr, request.sampleRate); e != paFormatIsSupported) {
        result.error = OpenError(request.input, e, request.sampleRate);
        return result;
    }

    Transport transport;
    PaStream* stream = nullptr;
    // Both sides are named in the error because the open itself does not say which device refused.
    // Clipping and dither are off, so PortAudio neither clips nor dithers the samples.
    if (const PaError e = Pa_OpenStream(&stream, &in, &out, request.sampleRate, paFramesPerBufferUnspecified,
                                        paClipOff | paDitherOff, &Callback, &transport);
        e != paNoError) {
        const std::string both =
            request.output == request.input ? request.output : request.output + "\" / \"" + request.input;
        result.error = OpenError(both, e, request.sampleRate);
        return result;
    }
    const PaStreamInfo* info = Pa_GetStreamInfo(stream);
    result.latencySeconds = info != nullptr ? info->inputLatency + info->outputLatency : 0.0;
    // Worked numbers: a reported latency of 0.0625 s at 48000 Hz is 3000 frames, so 48000 played
    // frames and a 4800-frame tail give 55800 frames, or 111600 floats with two input channels.
    const auto latencyFrames =
        static_cast<std::size_t>(std::ceil(result.latencySeconds * request.sampleRate));
    const std::size_t frames = request.play.size() + latencyFrames + request.tailFrames;
    result.recorded.assign(frames * static_cast<std::size_t>(request.inputChannels), 0.0f);
    // The transport is filled only now, after the buffer is sized, and the callback first runs at
    // Pa_StartStream. recorded is not resized after this, which keeps the pointer valid.
    transport.play = request.play.data();
    transport.playFrames = request.play.size();
    transport.outputChannels = outputChannels;
    transport.playChannels = request.outputChannels;
    transport.record = result.recorded.data();
    transport.recordFrames = frames;
    transport.inputChannels = request.inputChannels;

    if (const PaError e = Pa_StartStream(stream); e != paNoError) {
        result.error = OpenError(request.output, e, request.sampleRate);
        Pa_CloseStream(stream);
        return result;
    }
    std::size_t lastPosition = 0;
    auto lastMove = Clock::now();
    for (;;) {
        if (stop.stop_requested()) {
            Pa_AbortStream(stream);
            result.cancelled = true;
            break;
        }
        const PaError active = Pa_IsStreamActive(stream);
        // Clamped so that progress never exceeds 1, even when the last callback moves the position
        // past the buffer's end.
        const std::size_t position = std::min(transport.position.load(std::memory_order_acquire), frames);
        if (progress) progress(static_cast<double>(position) / static_cast<double>(frames));
        // Everything is recorded: what is left to play is silence, so the
        // stream stops now rather than after its output buffer drains.
        if (active == 0 || position >= frames) {
            Pa_AbortStream(stream);
            break;
        }
        // A negative value is a PortAudio error code, reported against the input device.
        if (active < 0) {
            Pa_AbortStream(stream);
            result.error = NoDeviceText(request.input) + ": " + Pa_GetErrorText(active);
            break;
        }
        const auto now = Clock::now();
        // Any movement resets the stall clock; only a position unchanged for over two seconds
        // fails the take.
        if (position != lastPosition) {
            lastPosition = position;
            lastMove = now;
        } else if (now - lastMove > kStallLimit) {
            Pa_AbortStream(stream);
            result.error = StoppedText(request);
            break;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    Pa_CloseStream(stream);
    result.outputUnderflows = transport.outputUnderflows.load();
    result.inputOverflows = transport.inputOverflows.load();
    // A stream that ended by itself before the end: its device went away.
    if (result.ok() && transport.position.load() < frames) result.error = StoppedText(request);
    return result;
}

}  // namespace velotune::audio
