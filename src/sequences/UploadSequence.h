#pragma once
// An upload from start to end for a caller that waits on it (the command-line
// tool, a verify): ask, wait for the processor's start notice, then follow
// the settings until the end notice, the port's loss, or silence. Only a
// start notice taken after the request counts: an earlier upload's notices
// (UploadState stays Finished after one) say nothing about this one.
//
// Thread contract: call from the thread that runs the link's sequences; it
// blocks for the upload (seconds). `progress` runs on that thread.

#include <functional>
#include <vector>

#include "engine/Link.h"
#include "sequences/VerifyModes.h"

namespace velotune::sequences {

struct UploadOutcome {
    enum class Kind { Complete, Incomplete, NotConnected, NoStart, Stalled, PortLost, Stopped };
    Kind kind = Kind::NotConnected;
    int settings = 0;  // parameter frames received after the start notice
    int damaged = 0;   // replies dropped for a wrong checksum: any makes it Incomplete
    bool complete() const { return kind == Kind::Complete; }
};

// How long the processor has to start an upload after the request.
inline constexpr std::chrono::seconds kUploadStartWait{5};

// Link::stopSequences() ends the wait early with Stopped.
UploadOutcome RunUploadSequence(engine::Link& link, const std::function<void(int settings)>& progress = {});

struct VerifyOutcome {
    UploadOutcome upload;
    std::vector<ModeDifference> differences;  // found when the upload was complete
};

// An upload into a scratch bank (the stored modes are left alone), compared
// with `expected` when it is complete. Whatever of it arrives after the
// sequence has returned is dropped.
VerifyOutcome RunVerifySequence(engine::Link& link, const ModeBankValues& expected,
                                const std::function<void(int settings)>& progress = {});

// One line for the user: "Upload incomplete: 92 of 180 settings received", ...
std::string DescribeUploadOutcome(const UploadOutcome& outcome);

}  // namespace velotune::sequences
