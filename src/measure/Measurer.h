#pragma once
// A measurement or level check on a std::jthread of its own, for the window
// and the tuning loop.
//
// Thread contract:
// - start() and startLevelCheck() from the owner's thread; each refuses
//   (returns false) while one runs. Never from the listener itself.
// - The listener is called on the measuring thread: progress events as the
//   take goes, then exactly one Finished event, the thread's last act. The
//   window posts a QEvent to itself from it and never waits on audio.
// - cancel() from any thread, at any moment: the take stops within about
//   50 ms and Finished comes with `cancelled` set.
// - The destructor cancels and joins.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "audio/DuplexAudio.h"
#include "measure/MeasureRun.h"

namespace velotune::measure {

struct MeasureEvent {
    enum class Kind { Progress, Finished } kind = Kind::Progress;
    MeasureProgress progress;
    // Finished only: the outcome of a measurement or of a level check.
    std::shared_ptr<const MeasureOutcome> measured;
    std::shared_ptr<const LevelOutcome> level;
};

class Measurer {
public:
    using Listener = std::function<void(const MeasureEvent&)>;

    Measurer(std::shared_ptr<audio::DuplexAudio> audio, Listener listener);
    ~Measurer();
    Measurer(const Measurer&) = delete;
    Measurer& operator=(const Measurer&) = delete;

    bool start(const MeasureRequest& request);
    bool startLevelCheck(const MeasureRequest& request);
    void cancel();
    bool running() const { return running_.load(); }

private:
    bool launch(const MeasureRequest& request, bool levelCheck);

    std::shared_ptr<audio::DuplexAudio> audio_;
    Listener listener_;
    std::atomic<bool> running_{false};
    std::jthread thread_;
};

}  // namespace velotune::measure
