// A whole measurement against a stand-in sound card: dropouts retaken and
// then refused, failures passed on, Cancel from another thread.

#include "measure/MeasureRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/SyntheticPath.h"
#include "measure/Measurer.h"
#include "measure/TakeChecks.h"

namespace velotune::measure {
namespace {

using testing::StandInAudio;

MeasureRequest Request() {
    MeasureRequest r;
    r.settings.sweepSeconds = 1;
    r.settings.averages = 2;
    return r;
}

TEST(Measure, RetakesAfterDropoutsThenRefusesWithTheReason) {
    StandInAudio audio;
    // The first two takes drop out and the third succeeds, so attempts reads 3.
    audio.dropoutTakes = 2;
    const MeasureOutcome retaken = Measure(audio, Request(), {});
    ASSERT_TRUE(retaken.measurement) << retaken.refusal;
    EXPECT_EQ(retaken.measurement->attempts, 3);
    EXPECT_EQ(retaken.measurement->outputDevice, "default");

    StandInAudio always;
    always.dropoutTakes = 100;
    const MeasureOutcome refused = Measure(always, Request(), {});
    EXPECT_FALSE(refused.measurement);
    // Every take is used: the first plus kRetakes retakes. The text says 4 attempts, so both
    // checks pass together only when kRetakes is 3.
    EXPECT_EQ(always.takes, 1 + kRetakes);
    EXPECT_NE(refused.refusal.find("after 4 attempts"), std::string::npos) << refused.refusal;
    EXPECT_NE(refused.refusal.find("1 input overflow)"), std::string::npos) << refused.refusal;
}

TEST(Measure, PassesOnWhatTheSoundCardAndTheTakeSay) {
    StandInAudio missing;
    missing.error = "no audio device \"USB Mic\"";
    // The sound card's error comes back as the refusal, word for word.
    EXPECT_EQ(Measure(missing, Request(), {}).refusal, "no audio device \"USB Mic\"");

    StandInAudio unplugged;
    unplugged.gainDb = -200;
    unplugged.noiseDbfs = -200;
    EXPECT_EQ(Measure(unplugged, Request(), {}).refusal, kNoSignalText);

    MeasureRequest tooLong = Request();
    // 11 s is outside 1 to 10 s, so the request is refused before any take is played.
    tooLong.settings.sweepSeconds = 11;
    StandInAudio unused;
    EXPECT_EQ(Measure(unused, tooLong, {}).refusal, "the sweep must last 1 to 10 s");
    EXPECT_EQ(unused.takes, 0);
}

TEST(Measurer, CancelEndsAStalledTakeAndFinishesOnce) {
    auto audio = std::make_shared<StandInAudio>();
    audio->stall = true;
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    bool cancelled = false;
    // The callback may run on another thread, so its counters are shared under the mutex and
    // waiters are woken through the condition variable.
    Measurer measurer(audio, [&](const MeasureEvent& e) {
        if (e.kind != MeasureEvent::Kind::Finished) return;
        const std::lock_guard lock(mutex);
        ++finished;
        cancelled = e.measured && e.measured->cancelled && !e.measured->measurement;
        changed.notify_all();
    });
    ASSERT_TRUE(measurer.start(Request()));
    // Refused while the stalled measurement is still running.
    EXPECT_FALSE(measurer.startLevelCheck(Request()));  // one at a time
    measurer.cancel();
    std::unique_lock lock(mutex);
    // The predicate also covers a Finished event that arrived before the wait began; the 10 s
    // limit bounds the wait if cancel never ends the take.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return finished > 0; }));
    EXPECT_TRUE(cancelled);
    lock.unlock();

    // The next one runs to its end: a level check of the tone.
    audio->stall = false;
    audio->gainDb = -20;
    bool read = false;
    double level = 0;
    Measurer checker(audio, [&](const MeasureEvent& e) {
        // Only a Finished event that carries a level reading counts.
        if (e.kind != MeasureEvent::Kind::Finished || !e.level || !e.level->reading) return;
        const std::lock_guard done(mutex);
        read = true;
        level = e.level->reading->inputDbfs;
        changed.notify_all();
    });
    ASSERT_TRUE(checker.startLevelCheck(Request()));
    lock.lock();
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return read; }));
    // -12 dBFS played and -20 dB of gain give -32 dBFS at the input.
    EXPECT_NEAR(level, -32.0, 0.5);  // -12 dBFS played, -20 dB on the way
}

}  // namespace
}  // namespace velotune::measure
