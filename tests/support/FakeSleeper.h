#pragma once
// Stand-ins for the link's pauses: a clock that only moves when a thread
// sleeps on it, so that single change sender passes take no time, and real
// pauses shortened twentyfold.

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Sleeper.h"

namespace velotune::testing {

// A clock that only moves when someone sleeps on it.
class FakeSleeper final : public engine::Sleeper {
public:
    void sleepFor(std::chrono::milliseconds d) override {
        nowMs.fetch_add(d.count());
        std::lock_guard lock(mutex_);
        sleeps.push_back(d.count());
    }
    std::vector<long long> takeSleeps() {
        std::lock_guard lock(mutex_);
        return std::exchange(sleeps, {});
    }
    std::atomic<long long> nowMs{0};

private:
    std::mutex mutex_;
    std::vector<long long> sleeps;
};

// Real pauses, shortened: the link's threads behave as they do for real,
// only faster, and none of them spins.
class QuickSleeper final : public engine::Sleeper {
public:
    void sleepFor(std::chrono::milliseconds d) override {
        if (d.count() > 0) std::this_thread::sleep_for(std::chrono::microseconds(d.count() * 1000 / 20));
    }
};

}  // namespace velotune::testing
