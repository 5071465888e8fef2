/*
 * Gives the real-time Sleeper as one function-local static ThreadSleeper that blocks the caller,
 * and skips zero or negative durations.
 */
#include "engine/Sleeper.h"

#include <thread>

namespace velotune::engine {

namespace {

class ThreadSleeper final : public Sleeper {
public:
    void sleepFor(std::chrono::milliseconds duration) override {
        if (duration.count() > 0) std::this_thread::sleep_for(duration);
    }
};

}  // namespace

Sleeper& SystemSleeper() {
    static ThreadSleeper sleeper;
    return sleeper;
}

}  // namespace velotune::engine
