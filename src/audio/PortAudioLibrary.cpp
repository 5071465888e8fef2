#include "audio/PortAudioLibrary.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <cstdarg>
#include <mutex>

namespace velotune::audio {
namespace {

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Pa_Initialize and Pa_Terminate count their callers but are not safe to
// call from two threads at once (a take on its thread, a device list on the
// window's).
std::mutex gLibraryMutex;

}  // namespace

PortAudioLibrary::PortAudioLibrary() {
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(&QuietAlsa); });
    const std::lock_guard lock(gLibraryMutex);
    if (const PaError e = Pa_Initialize(); e != paNoError) error_ = std::string("audio: ") + Pa_GetErrorText(e);
}

PortAudioLibrary::~PortAudioLibrary() {
    const std::lock_guard lock(gLibraryMutex);
    if (ok()) Pa_Terminate();
}

int FindDevice(const std::string& name, bool forOutput) {
    const int count = Pa_GetDeviceCount();
    const auto usable = [forOutput](const PaDeviceInfo* info) {
        return info != nullptr && (forOutput ? info->maxOutputChannels : info->maxInputChannels) > 0;
    };
    int found = -1;
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!usable(info) || name != info->name) continue;
        const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
        if (host != nullptr && host->type == paALSA) return i;
        if (found < 0) found = i;
    }
    if (found < 0 && name == "default") {
        found = forOutput ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
        if (found == paNoDevice) found = -1;
    }
    return found;
}

}  // namespace velotune::audio
