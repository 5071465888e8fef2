#pragma once
// The machine's audio devices as PortAudio sees them. "default" is always a
// name: ALSA's "default" device (through pipewire-alsa it reaches the audio
// server's default sink and source), or the host's default device where
// ALSA has none by that name.
//
// Thread contract: any thread; each call opens PortAudio for its duration
// (PortAudioLibrary.h).

#include <optional>
#include <string>
#include <vector>

namespace velotune::audio {

struct AudioDevice {
    std::string name;     // PortAudio's device name, as the user gives it
    std::string hostApi;  // "ALSA", "JACK Audio Connection Kit", ...
    int inputChannels = 0;
    int outputChannels = 0;
    double defaultRate = 0;
};

struct DeviceList {
    std::vector<AudioDevice> devices;
    std::string error;  // PortAudio could not start; empty otherwise
};

DeviceList ListAudioDevices();

// "no audio device \"NAME\"", the name exactly as given.
std::string NoDeviceText(const std::string& name);

}  // namespace velotune::audio
