#pragma once
// The pauses of a Download as the simulated processor logged them: 150 ms
// after the start mark, 50 ms after every other frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "link/SpawnedSim.h"

namespace velotune::link::testing {

// `frames` are the download's 166 frames, the start mark first. The simulator
// stamps a frame when it wakes to read it, so one late wake-up lengthens one
// gap and shortens the next by as much: a gap may lack what the gap before it
// had too much, each gets a generous margin on top, and the span over many
// frames must still hold every pause.
inline void ExpectDownloadPauses(const std::vector<LoggedFrame>& frames) {
    long long lateBy = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const long long gap = (frames[i].us - frames[i - 1].us) / 1000;
        EXPECT_GE(gap + lateBy, i == 1 ? 130 : 35) << "before frame " << i;
        lateBy = std::max(0LL, gap - (i == 1 ? 150 : 50));
    }
    for (std::size_t i = 2; i < frames.size(); ++i) {
        const long long span = (frames[i].us - frames[1].us) / 1000;
        EXPECT_GE(span, 50LL * static_cast<long long>(i - 1) - 15) << "frames 1 to " << i;
    }
}

}  // namespace velotune::link::testing
