#pragma once
// Keeps a SpeakerPath on the processor's live settings: notify() is cheap
// and may come from any thread (the simulated processor's, once a frame has
// changed a setting); a thread of its own then reads the settings, hands
// the new design to the audio at once, and afterwards rewrites the true
// response file (atomically), when one is asked for.
//
// Thread contract: construct, start() and destroy on one thread; notify()
// from any thread; `read` is called on the worker thread only.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sim/audio/SpeakerPath.h"

namespace velotune::simaudio {

struct LiveSettingsSource {
    CellValues cells;
    int mode;  // 0..3
};

class LiveSettings {
public:
    LiveSettings(SpeakerPath& path, std::function<LiveSettingsSource()> read, std::string trueResponsePath);
    ~LiveSettings();
    LiveSettings(const LiveSettings&) = delete;
    LiveSettings& operator=(const LiveSettings&) = delete;

    // Applies the settings as they are and writes the true response (when
    // asked for) before returning; then starts following. False with
    // *error when the file cannot be written.
    bool start(std::string* error);
    void notify();

private:
    void follow(std::stop_token stop);
    // Worker thread (or start()). False when the file could not be written.
    bool update(std::string* error);

    SpeakerPath& path_;
    std::function<LiveSettingsSource()> read_;
    std::string trueResponsePath_;
    std::optional<LiveSettingsSource> applied_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    bool pending_ = false;
    std::jthread thread_;
};

}  // namespace velotune::simaudio
