#pragma once
// The pauses that pace the link, behind an interface so that tests of the
// change sender can run a pass against a fake clock in no time.
//
// Thread contract: sleepFor() is called from every link thread at once; an
// implementation must allow that.

#include <chrono>

namespace velotune::engine {

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// Sleeps the calling thread for real.
Sleeper& SystemSleeper();

}  // namespace velotune::engine
