/*
 * Runs the processor's upload of its stored settings and, for verification, compares what came in
 * with the expected modes. RunUploadSequence asks for the upload, polls every 10 ms until the
 * upload state reads 0 (started) or 1 (finished), then follows UploadWatch until it reports the
 * upload finished or stalled. RunVerifySequence lends the link a fresh UploadScratch for one
 * upload and compares it only when the upload was complete. DescribeUploadOutcome turns an outcome
 * into text for the user.
 */
#include "link/UploadSequence.h"

#include <memory>
#include <string>
#include <thread>

#include "link/UploadWatch.h"

namespace velotune::link {

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPoll{10};
}  // namespace

UploadOutcome RunUploadSequence(Link& link, const std::function<void(int)>& progress) {
    UploadOutcome out;
    // Without a connection nothing is asked and the default outcome is returned.
    if (!link.connected()) return out;
    const auto stopped = [&link] { return link.sequencesStopped(); };
    link.requestUpload();
    const auto asked = Clock::now();
    while (link.uploadState() != 0 && link.uploadState() != 1 && link.connected() &&
           Clock::now() - asked < kUploadStartWait && !stopped())
        std::this_thread::sleep_for(kPoll);
    // Stop is checked before the connection, so a stop during the wait reads as Stopped even if
    // the port also went away.
    if (stopped()) return {UploadOutcome::Kind::Stopped, 0};
    if (!link.connected()) return {UploadOutcome::Kind::PortLost, 0};
    if (link.uploadState() != 0 && link.uploadState() != 1) return {UploadOutcome::Kind::NoStart, 0};

    UploadWatch watch(link);
    UploadWatch::Status status = watch.poll();
    // Starting below any count makes the first poll's count, even 0, reach the progress callback.
    int shown = -1;
    while (!status.finished) {
        if (stopped()) return {UploadOutcome::Kind::Stopped, status.settings};
        if (!link.connected()) return {UploadOutcome::Kind::PortLost, status.settings};
        if (status.stalled) return {UploadOutcome::Kind::Stalled, status.settings};
        if (progress && status.settings != shown) progress(shown = status.settings);
        std::this_thread::sleep_for(kPoll);
        status = watch.poll();
    }
    // The final count is always reported, even when it equals the last one shown.
    if (progress) progress(status.settings);
    out.settings = status.settings;
    out.kind = status.complete() ? UploadOutcome::Kind::Complete : UploadOutcome::Kind::Incomplete;
    return out;
}

VerifyOutcome RunVerifySequence(Link& link, const ModeBankValues& expected,
                                const std::function<void(int)>& progress) {
    const auto scratch = std::make_unique<UploadScratch>();
    // Clearing the scratch before the comparison means no reply lands in it while it is compared,
    // and the link holds no pointer to it once it is freed.
    link.setUploadScratch(scratch.get());
    VerifyOutcome out;
    out.upload = RunUploadSequence(link, progress);
    link.setUploadScratch(nullptr);
    // An upload that was not complete leaves differences empty; the upload outcome carries the
    // reason.
    if (out.upload.complete()) out.differences = CompareModes(expected, *scratch);
    return out;
}

std::string DescribeUploadOutcome(const UploadOutcome& o) {
    const std::string of = std::to_string(o.settings) + " of " + std::to_string(Link::kUploadSettingCount);
    switch (o.kind) {
    case UploadOutcome::Kind::Complete: return "all " + std::to_string(o.settings) + " settings received";
    case UploadOutcome::Kind::Incomplete: return "Upload incomplete: " + of + " settings received";
    case UploadOutcome::Kind::NotConnected: return "the processor is not connected";
    case UploadOutcome::Kind::NoStart: return "the processor did not start the upload within 5 s";
    case UploadOutcome::Kind::Stalled: return "the processor sent nothing for 10 s (" + of + " settings received)";
    case UploadOutcome::Kind::PortLost: return "the port went away during the upload (" + of + " settings received)";
    case UploadOutcome::Kind::Stopped: return "the upload was stopped";
    }
    return {};
}

}  // namespace velotune::link
