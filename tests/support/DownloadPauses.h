#pragma once
// The pauses of a Download as the simulated processor logged them: 150 ms
// after the start mark, 50 ms after every other frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/SpawnedSim.h"

namespace velotune::testing {

// `frames` are the download's 166 frames, the start mark first. The simulator
// stamps a frame when it wakes to read it, so one late wake-up lengthens one
// gap and shortens the next by as much; two late wake-ups in a row shorten
// the gap after them by what both gaps before it had too much. Each gap may
// lack that, plus a generous margin; a pause left out altogether (a gap of
// one frame's time on the line) still fails, and the span over many frames
// must hold every pause.
inline void ExpectDownloadPauses(const std::vector<LoggedFrame>& frames) {
    const auto pauseBefore = [](std::size_t i) -> long long { return i == 1 ? 150 : 50; };
    long long excessBefore = 0;  // what the gap before the previous one had too much
    long long excess = 0;        // what the previous gap had too much
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const long long gap = (frames[i].us - frames[i - 1].us) / 1000;
        EXPECT_GE(gap + excess + excessBefore, pauseBefore(i) - 20) << "before frame " << i;
        excessBefore = excess;
        excess = std::max(0LL, gap - pauseBefore(i));
    }
    for (std::size_t i = 2; i < frames.size(); ++i) {
        const long long span = (frames[i].us - frames[1].us) / 1000;
        EXPECT_GE(span, 50LL * static_cast<long long>(i - 1) - 15) << "frames 1 to " << i;
    }
}

}  // namespace velotune::testing
