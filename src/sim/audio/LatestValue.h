#pragma once
// Hands the newest value of a plain type from one writer thread to one
// reader thread without a lock or an allocation: a triple buffer. The
// writer fills the spare slot and swaps it into the middle; the reader swaps
// the middle out when it holds something newer. Neither ever waits.
//
// Thread contract: publish() from one thread, take()/current() from one
// other thread (the audio thread).

#include <array>
#include <atomic>

namespace velotune::simaudio {

template <class T>
class LatestValue {
public:
    explicit LatestValue(const T& initial) : slots_{initial, initial, initial} {}

    // Writer thread.
    void publish(const T& value) {
        slots_[back_] = value;
        back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex;
    }

    // Reader thread. True when a newer value was taken; current() is it.
    bool take() {
        if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return false;
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
        return true;
    }
    const T& current() const { return slots_[front_]; }

private:
    static constexpr unsigned kIndex = 3;
    static constexpr unsigned kFresh = 4;
    std::array<T, 3> slots_;
    std::atomic<unsigned> middle_{1};
    unsigned back_ = 2;   // writer's
    unsigned front_ = 0;  // reader's
};

}  // namespace velotune::simaudio
