/*
 * Each poll reads the link's upload counters and restarts the silence clock whenever the count of
 * frames taken has moved, so a stall means no new frame for the whole limit.
 */
#include "sequences/UploadWatch.h"

namespace velotune::sequences {

UploadWatch::UploadWatch(const engine::Link& link)
    : link_(link), seen_(link.framesTaken()), lastFrame_(Clock::now()) {}

UploadWatch::Status UploadWatch::poll() {
    const auto now = Clock::now();
    const std::uint64_t taken = link_.framesTaken();
    if (taken != seen_) {
        seen_ = taken;
        lastFrame_ = now;
    }
    Status status;
    status.settings = link_.uploadSettingsReceived();
    status.damaged = link_.uploadRepliesDamaged();
    status.finished = link_.uploadState() == engine::UploadState::Finished;
    // A finished upload never counts as stalled, however long the line has been quiet since.
    status.stalled = !status.finished && now - lastFrame_ >= link_.uploadSilenceLimit();
    return status;
}

}  // namespace velotune::sequences
