#pragma once
// PortAudio started for as long as an object of this class lives; several
// may live at once (PortAudio counts them). ALSA's own diagnostics about
// devices that a configuration names but the machine lacks, and the JACK
// client's while PortAudio starts (stderr is closed for that moment), go
// nowhere: the tools say what matters in their own words.
//
// Thread contract: construct and destroy on the same thread.

#include <string>

namespace velotune::audio {

class PortAudioLibrary {
public:
    PortAudioLibrary();
    ~PortAudioLibrary();
    PortAudioLibrary(const PortAudioLibrary&) = delete;
    PortAudioLibrary& operator=(const PortAudioLibrary&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    std::string error_;
};

// PortAudio's index of the device called `name` ("default" always exists
// while any device does), preferring ALSA; -1 when there is none. Needs a
// live PortAudioLibrary.
int FindDevice(const std::string& name, bool forOutput);

}  // namespace velotune::audio
