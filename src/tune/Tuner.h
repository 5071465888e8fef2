#pragma once
// A tuning run on a std::jthread of its own, for the window.
//
// Thread contract:
// - start() from the owner's thread; it refuses (returns false) while a run
//   is going. Never from the listener.
// - The listener is called on the run's thread: progress as the run goes,
//   then exactly one Finished event, the thread's last act. The window
//   posts a QEvent to itself from it and never waits on the run.
// - The host's calls come from the run's thread (TuneHost.h).
// - cancel() from any thread, at any moment.
// - The destructor cancels and joins: destroy the Tuner before the host,
//   and do not block the host's write() on the thread destroying it.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "tune/TuneLoop.h"

namespace velotune::tune {

struct TuneEvent {
    enum class Kind { Progress, Finished } kind = Kind::Progress;
    TuneProgress progress;
    std::shared_ptr<const TuneOutcome> outcome;  // Finished only
};

class Tuner {
public:
    using Listener = std::function<void(const TuneEvent&)>;

    Tuner(TuneHost& host, std::shared_ptr<audio::DuplexAudio> audio, Listener listener);
    ~Tuner();
    Tuner(const Tuner&) = delete;
    Tuner& operator=(const Tuner&) = delete;

    bool start(const TuneRequest& request, const TuneOptions& options = {});
    void cancel();
    bool running() const { return running_.load(); }

private:
    TuneHost& host_;
    std::shared_ptr<audio::DuplexAudio> audio_;
    Listener listener_;
    std::atomic<bool> running_{false};
    std::jthread thread_;
};

}  // namespace velotune::tune
