#include "audio/PortAudioLibrary.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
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
    // The JACK client PortAudio tries at start writes its "server is not
    // running" lines straight to stderr; they go nowhere for that moment.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    const PaError started = Pa_Initialize();
    if (saved >= 0 && null >= 0) ::dup2(saved, STDERR_FILENO);
    if (null >= 0) ::close(null);
    if (saved >= 0) ::close(saved);
    if (const PaError e = started; e != paNoError) error_ = std::string("audio: ") + Pa_GetErrorText(e);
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
