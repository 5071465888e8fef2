/*
 * Re-reads the settings after each notify() and pushes a changed record into the SpeakerPath.
 * Then, if a file path was given, it rewrites the true-response text from the same cells and the
 * path's room.
 */
#include "sim/audio/LiveSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "model/AtomicFile.h"
#include "sim/audio/TrueResponse.h"

namespace velotune::simaudio {

LiveSettings::LiveSettings(SpeakerPath& path, std::function<LiveSettingsSource()> read,
                           std::string trueResponsePath)
    : path_(path), read_(std::move(read)), trueResponsePath_(std::move(trueResponsePath)) {}

LiveSettings::~LiveSettings() {
    if (thread_.joinable()) {
        // The stop request ends follow's wait, which takes the stop token, so join does not block.
        thread_.request_stop();
        wake_.notify_all();
        thread_.join();
    }
}

bool LiveSettings::start(std::string* error) {
    // This runs on the caller before the worker exists, so applied_ needs no lock here.
    if (!update(error)) return false;
    thread_ = std::jthread([this](std::stop_token stop) { follow(stop); });
    return true;
}

void LiveSettings::notify() {
    {
        std::lock_guard lock(mutex_);
        pending_ = true;
    }
    wake_.notify_one();
}

void LiveSettings::follow(std::stop_token stop) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // Any number of notify calls before the wait wakes collapse into one update. Clearing
            // the flag before updating means a notify during the update causes another pass.
            if (!wake_.wait(lock, stop, [this] { return pending_; })) return;
            pending_ = false;
        }
        std::string error;
        if (!update(&error)) std::fprintf(stderr, "velotune-sim: %s\n", error.c_str());
    }
}

bool LiveSettings::update(std::string* error) {
    const LiveSettingsSource now = read_();
    // The comparison is bytewise: a record counts as unchanged only when the mode and every cell's
    // bits are equal.
    if (applied_ && applied_->mode == now.mode &&
        std::memcmp(&applied_->cells, &now.cells, sizeof now.cells) == 0) {
        return true;
    }
    path_.apply(now.cells);  // the audio first: the file can wait
    applied_ = now;
    if (trueResponsePath_.empty()) return true;
    const TrueResponse truth = ComputeTrueResponse(DesignProcessor(now.cells), path_.room());
    char noise[64];
    std::snprintf(noise, sizeof noise, "noise: %.1f dBFS (not in the curve)", path_.noiseDbfs());
    const std::string text =
        TrueResponseText(truth, {"settings: the processor's Mode" + std::to_string(now.mode + 1),
                                 "room: " + path_.room().description, noise});
    if (!ReplaceFileText(trueResponsePath_, text)) {
        *error = trueResponsePath_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace velotune::simaudio
