/*
 * Runs Measure or CheckLevel on its own jthread and passes the listener progress events, then one
 * Finished event holding the outcome. running_ stops a second run from starting, and the jthread's
 * stop token carries cancel() into the run.
 */
#include "measure/Measurer.h"

namespace velotune::measure {

Measurer::Measurer(std::shared_ptr<audio::DuplexAudio> audio, Listener listener)
    : audio_(std::move(audio)), listener_(std::move(listener)) {}

// Stopping before joining makes a run in progress end instead of being waited out.
Measurer::~Measurer() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

bool Measurer::start(const MeasureRequest& request) { return launch(request, false); }

bool Measurer::startLevelCheck(const MeasureRequest& request) { return launch(request, true); }

void Measurer::cancel() { thread_.request_stop(); }

bool Measurer::launch(const MeasureRequest& request, bool levelCheck) {
    // exchange sets the flag and returns its old value, so of two racing starts only one sees
    // false.
    if (running_.exchange(true)) return false;
    // The previous thread has sent its Finished; it only has to end.
    if (thread_.joinable()) thread_.join();
    // The request is copied into the lambda, so the caller's object may go away.
    thread_ = std::jthread([this, request, levelCheck](std::stop_token stop) {
        const auto progress = [this](const MeasureProgress& p) {
            listener_({MeasureEvent::Kind::Progress, p, nullptr, nullptr});
        };
        MeasureEvent finished{MeasureEvent::Kind::Finished, {}, nullptr, nullptr};
        if (levelCheck) {
            finished.level =
                std::make_shared<const LevelOutcome>(CheckLevel(*audio_, request, stop, progress));
        } else {
            finished.measured =
                std::make_shared<const MeasureOutcome>(Measure(*audio_, request, stop, progress));
        }
        // Finished reports its stage at fraction 1.0.
        finished.progress = {levelCheck ? Stage::LevelCheck : Stage::Analysing, 1.0, 1};
        // The flag is cleared before Finished is sent, so a start() prompted by that event is not
        // refused. Its join then waits until this thread returns from the listener.
        running_.store(false);
        listener_(finished);
    });
    return true;
}

}  // namespace velotune::measure
