/*
 * Runs RunTune on a std::jthread of its own and passes each progress report, then one Finished
 * event holding the shared outcome, to the listener; running_ keeps runs from overlapping.
 */
#include "tune/Tuner.h"

namespace velotune::tune {

Tuner::Tuner(TuneHost& host, std::shared_ptr<audio::DuplexAudio> audio, Listener listener)
    : host_(host), audio_(std::move(audio)), listener_(std::move(listener)) {}

Tuner::~Tuner() { cancel(); }  // the jthread joins

bool Tuner::start(const TuneRequest& request, const TuneOptions& options) {
    if (running_.exchange(true)) return false;
    if (thread_.joinable()) thread_.join();  // the last run has sent its Finished
    thread_ = std::jthread([this, request, options](std::stop_token stop) {
        auto outcome = std::make_shared<TuneOutcome>(RunTune(
            host_, *audio_, request, stop,
            [this](const TuneProgress& p) {
                listener_({TuneEvent::Kind::Progress, p, nullptr});
            },
            options));
        // Cleared before Finished goes out, so a start() made on seeing Finished succeeds, and
        // that start() then joins this thread.
        running_ = false;
        listener_({TuneEvent::Kind::Finished, {}, std::move(outcome)});
    });
    return true;
}

void Tuner::cancel() {
    if (thread_.joinable()) thread_.request_stop();
}

}  // namespace velotune::tune
