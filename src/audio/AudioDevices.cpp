/*
 * Opens PortAudio for one scan and copies each device's name, host API name, channel counts and
 * default rate into a list. A failed start returns an empty list carrying the library's error.
 */
#include "audio/AudioDevices.h"

#include <portaudio.h>

#include "audio/PortAudioLibrary.h"

namespace velotune::audio {

DeviceList ListAudioDevices() {
    DeviceList out;
    const PortAudioLibrary library;
    if (!library.ok()) {
        out.error = library.error();
        return out;
    }
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        // Indices with no device info are skipped.
        if (info == nullptr) continue;
        const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
        out.devices.push_back({info->name, host != nullptr ? host->name : "", info->maxInputChannels,
                               info->maxOutputChannels, info->defaultSampleRate});
    }
    return out;
}

std::string NoDeviceText(const std::string& name) { return "no audio device \"" + name + "\""; }

}  // namespace velotune::audio
