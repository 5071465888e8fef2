#pragma once
// Follows an upload for whoever waits on it (the window's "Uploading......"
// box, the command-line tool): how many settings have come, whether the end
// notice is in, and whether the processor has gone quiet. Quiet means no
// frame taken for the link's upload silence limit (10 s): an echoing adapter
// turns our own request into an upload start that nothing follows.
//
// Thread contract: one thread polls; it only reads the link's atomics.

#include <chrono>
#include <cstdint>

#include "engine/Link.h"

namespace velotune::sequences {

class UploadWatch {
public:
    struct Status {
        int settings = 0;       // parameter frames since the start notice
        int damaged = 0;        // replies dropped for a wrong checksum since then
        bool finished = false;  // the end notice is in
        bool stalled = false;   // nothing taken for the silence limit
        // Finished with every setting the processor sends, none damaged.
        bool complete() const {
            return finished && damaged == 0 && settings >= engine::Link::kUploadSettingCount;
        }
    };

    // The silence clock starts now.
    explicit UploadWatch(const engine::Link& link);
    Status poll();

private:
    using Clock = std::chrono::steady_clock;
    const engine::Link& link_;
    std::uint64_t seen_;
    Clock::time_point lastFrame_;
};

}  // namespace velotune::sequences
