/*
 * Runs an upload that a caller waits on and turns its end state into an UploadOutcome and a
 * one-line message. FollowUpload polls the link every 10 ms in two phases. It first waits for the
 * upload-start counter to move past its value from before the request. It then follows UploadWatch
 * until the upload finishes, leaving early on a stop, a lost port or a stall. RunVerifySequence
 * follows an upload into a heap scratch bank, detaches that bank from the link, and compares it
 * with the expected modes.
 */
#include "sequences/UploadSequence.h"

#include <memory>
#include <string>
#include <thread>

#include "sequences/UploadWatch.h"

namespace velotune::sequences {

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPoll{10};

// Asks for an upload into `scratch` (the stored modes when null) and follows
// it. Only a start notice taken after the request begins it: the notices of
// an earlier upload (UploadState stays Finished after one) say nothing about this one.
UploadOutcome FollowUpload(engine::Link& link, engine::UploadScratch* scratch,
                           const std::function<void(int)>& progress) {
    // Default-constructed, this is NotConnected with zero settings: the answer when the port is
    // down before anything is asked.
    UploadOutcome out;
    if (!link.connected()) return out;
    const auto stopped = [&link] { return link.sequencesStopped(); };
    // The counter is read before the request, so any change afterwards means a start notice for
    // this request.
    const std::uint64_t startsBefore = link.uploadStarts();
    link.requestUpload(scratch);
    const auto asked = Clock::now();
    const auto started = [&] { return link.uploadStarts() != startsBefore; };
    while (!started() && link.connected() && Clock::now() - asked < kUploadStartWait && !stopped())
        std::this_thread::sleep_for(kPoll);
    // The checks run in this order, so a stop takes precedence over a lost port, and both take
    // precedence over a missing start.
    if (stopped()) return {UploadOutcome::Kind::Stopped, 0};
    if (!link.connected()) return {UploadOutcome::Kind::PortLost, 0};
    if (!started()) return {UploadOutcome::Kind::NoStart, 0};

    UploadWatch watch(link);
    UploadWatch::Status status = watch.poll();
    // Starting at -1 makes the first status reach `progress` even when it has zero settings.
    int shown = -1;
    while (!status.finished) {
        if (stopped()) return {UploadOutcome::Kind::Stopped, status.settings};
        if (!link.connected()) return {UploadOutcome::Kind::PortLost, status.settings};
        if (status.stalled) return {UploadOutcome::Kind::Stalled, status.settings};
        if (progress && status.settings != shown) progress(shown = status.settings);
        std::this_thread::sleep_for(kPoll);
        status = watch.poll();
    }
    // Sent once more after the loop, so the caller always sees the final count.
    if (progress) progress(status.settings);
    out.settings = status.settings;
    out.damaged = status.damaged;
    out.kind = status.complete() ? UploadOutcome::Kind::Complete : UploadOutcome::Kind::Incomplete;
    return out;
}

}  // namespace

UploadOutcome RunUploadSequence(engine::Link& link, const std::function<void(int)>& progress) {
    return FollowUpload(link, nullptr, progress);
}

VerifyOutcome RunVerifySequence(engine::Link& link, const ModeBankValues& expected,
                                const std::function<void(int)>& progress) {
    const auto scratch = std::make_unique<engine::UploadScratch>();
    VerifyOutcome out;
    out.upload = FollowUpload(link, scratch.get(), progress);
    // Whatever of this upload is still on its way is dropped from here on.
    link.releaseUploadScratch();
    // On any other outcome `differences` stays empty.
    if (out.upload.complete()) out.differences = CompareModes(expected, *scratch);
    return out;
}

std::string DescribeUploadOutcome(const UploadOutcome& o) {
    const std::string of =
        std::to_string(o.settings) + " of " + std::to_string(engine::Link::kUploadSettingCount);
    switch (o.kind) {
    case UploadOutcome::Kind::Complete: return "all " + std::to_string(o.settings) + " settings received";
    case UploadOutcome::Kind::Incomplete:
        if (o.damaged > 0)
            return "Upload incomplete: " + std::to_string(o.damaged) +
                   (o.damaged == 1 ? " reply was" : " replies were") + " damaged on the line (" + of +
                   " settings received)";
        return "Upload incomplete: " + of + " settings received";
    case UploadOutcome::Kind::NotConnected: return "the processor is not connected";
    // The "5 s" in this text repeats kUploadStartWait, so the two have to change together.
    case UploadOutcome::Kind::NoStart: return "the processor did not start the upload within 5 s";
    case UploadOutcome::Kind::Stalled:
        return "the processor sent nothing for 10 s (" + of + " settings received)";
    case UploadOutcome::Kind::PortLost:
        return "the port went away during the upload (" + of + " settings received)";
    case UploadOutcome::Kind::Stopped: return "the upload was stopped";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

}  // namespace velotune::sequences
