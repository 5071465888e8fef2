/*
 * A single jthread takes queued jobs in enqueue order and runs each to completion.
 */
#include "device/SequenceWorker.h"

#include <utility>

namespace velotune {

SequenceWorker::SequenceWorker() : thread_([this](std::stop_token stop) { run(stop); }) {}

SequenceWorker::~SequenceWorker() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void SequenceWorker::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SequenceWorker::run(std::stop_token stop) {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, stop, [this] { return !jobs_.empty(); });
            // Once stop is requested, jobs still queued are dropped, not run.
            if (stop.stop_requested()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Run outside the lock, so enqueue never waits for a running sequence.
        job();
    }
}

}  // namespace velotune
