#pragma once
// One thread that runs the link's blocking sequences (connect, download,
// recall frame, ...) one after another, in the order they were asked for, so
// that the window never waits for a pause on the serial line and frames of
// two sequences never interleave.
//
// Thread contract: enqueue() from the window thread; the jobs run on the
// worker thread. The destructor lets the running job finish, drops the jobs
// still waiting, and joins the thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velotune {

class SequenceWorker {
public:
    SequenceWorker();
    ~SequenceWorker();
    SequenceWorker(const SequenceWorker&) = delete;
    SequenceWorker& operator=(const SequenceWorker&) = delete;

    void enqueue(std::function<void()> job);

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> jobs_;
    std::jthread thread_;  // last: starts after, and stops before, the rest
};

}  // namespace velotune
