/*
 * Runs the link's sequences on top of one shared LinkContext. Connect scans the port numbers, then
 * goes from the highest down: it opens each candidate at 9600 baud, handshakes, and on an answer
 * marks the store sent and starts the change sender. Download writes a start mark, every bank's
 * per-channel frames and an end mark, then a handshake whose answer confirms delivery. All frames
 * go through ctx.sendFrame, whose write lock keeps them from interleaving with the change
 * sender's. The State's `stopped` flag is checked at each step, so stopSequences ends any sequence
 * at its next frame or poll.
 */
#include "engine/Link.h"

#include <thread>

#include "engine/ChangeSender.h"
#include "protocol/Frames.h"
#include "engine/LinkContext.h"
#include "engine/ReplyReader.h"
#include "model/ChannelLayout.h"

namespace velotune::engine {

namespace {

constexpr int kBaud = 9600;
// Pause held after each download, recall and reset frame, still under the write lock.
constexpr std::chrono::milliseconds kFramePause{50};
constexpr std::chrono::milliseconds kAfterHandshake{10};
// Slept once after the DownloadStart frame, before the first bank frame.
constexpr std::chrono::milliseconds kDownloadSettle{100};
// Interval at which the handshake waits re-check their answer flags and deadline.
constexpr std::chrono::milliseconds kHandshakePoll{10};

// A port that could not be used, as the user's explanation lists it.
PortAttempt::Outcome OutcomeOf(ports::PortFault fault) {
    // Only three faults get outcomes of their own; any other fault is reported as OpenFailed.
    switch (fault) {
    case ports::PortFault::InUse: return PortAttempt::Outcome::InUse;
    case ports::PortFault::NoPermission: return PortAttempt::Outcome::NoPermission;
    case ports::PortFault::Absent: return PortAttempt::Outcome::NoDevice;
    default: return PortAttempt::Outcome::OpenFailed;
    }
}

// What this Connect's scan found at one port number. The scan table keeps
// an entry whose open failed for an unusual reason as it was; this keeps
// the reason, so that such a port is listed instead of silently dropped.
struct ScanFinding {
    // The default is an Absent error with mapped false, so a number the port system does not list
    // reads as absent and unmapped.
    ports::PortResult<> probe{ports::PortError{ports::PortFault::Absent, {}}};
    bool mapped = false;  // the port system has the number
};

// "2 s", "1.5 s".
std::string Seconds(std::chrono::milliseconds d) {
    const long long ms = d.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        while (fraction.back() == '0') fraction.pop_back();
        text += "." + fraction;
    }
    return text + " s";
}

}  // namespace

// Members are built in declaration order, so ctx exists before sender and reader, which take it by
// reference. On destruction the reader and sender go first.
struct Link::State {
    State(ParameterStore& s, ports::PortSystem& p, const LinkOptions& o)
        : store(s),
          ports(p),
          options(o),
          ctx(s, o.sleeper ? *o.sleeper : SystemSleeper()),
          sender(ctx),
          reader(ctx) {}

    ParameterStore& store;
    ports::PortSystem& ports;
    LinkOptions options;
    LinkContext ctx;
    ChangeSender sender;
    ReplyReader reader;
    // Only ever set to true in this code, so once stopSequences has run, every later sequence call
    // returns early.
    std::atomic<bool> stopped{false};

    std::vector<ScanFinding> scan(int onlyPort);
    bool handshake(std::string* failure);
    // Writes a Handshake behind the frames already written and waits for its
    // answer: the processor has then had every one of them.
    Delivery confirmDelivered();
    void closeAll();
    // One download frame. False when the port has gone.
    template <class Build>
    bool downloadFrame(Build&& build, DownloadReport& report, const ProgressHandler& progress);
};

Link::Link(ParameterStore& store, ports::PortSystem& ports) : Link(store, ports, LinkOptions{}) {}

Link::Link(ParameterStore& store, ports::PortSystem& ports, const LinkOptions& options)
    : state_(std::make_unique<State>(store, ports, options)) {}

Link::~Link() { disconnect(); }

void Link::setNoticeHandler(NoticeHandler handler) { state_->ctx.setNoticeHandler(std::move(handler)); }

// An open that failed for a reason other than absence or refusal keeps the
// entry it had in the scan table.
std::vector<ScanFinding> Link::State::scan(int onlyPort) {
    // One entry per port number, indexed by number. Numbers outside 0..kPortNumberCount-1 that the
    // port system reports are ignored.
    std::vector<ScanFinding> found(ports::kPortNumberCount);
    for (int n : ports.numbers()) {
        if (n < 0 || n >= ports::kPortNumberCount || (onlyPort >= 0 && n != onlyPort)) continue;
        ScanFinding& f = found[static_cast<std::size_t>(n)];
        f.mapped = true;
        // A network port is found by the one connection that uses it.
        f.probe = ports.isNetworkPort(n) ? ports::PortResult<>() : ports.probe(n);
    }
    for (int n = 0; n < ports::kPortNumberCount; ++n) {
        if (onlyPort >= 0 && n != onlyPort) continue;
        const ports::PortState state = ports::ScanStateOf(found[static_cast<std::size_t>(n)].probe);
        // A probe that ends in Other leaves that entry of the table as it was.
        if (state != ports::PortState::Other)
            ctx.scanTable[static_cast<std::size_t>(n)].store(static_cast<std::uint8_t>(state));
    }
    return found;
}

// Sends the handshake on the newly opened port and waits for the answer. On
// success the port stays open with the reader running; otherwise it is closed,
// and *failure says why when the port knows (a server that closed at once
// ends the wait there and then).
bool Link::State::handshake(std::string* failure) {
    using Clock = std::chrono::steady_clock;
    ctx.sendFrame([] { return protocol::HandshakeFrame(); }, std::chrono::milliseconds{0});
    // The handshake goes out with no pause under the lock; this wait comes before the reader
    // thread starts.
    ctx.sleeper.sleepFor(kAfterHandshake);
    reader.start();
    const auto deadline = Clock::now() + options.handshakeWait;
    const auto failed = [&] { return !ctx.port->failure().empty(); };
    // The wait ends on an answer, on stopSequences, on a failure the port reports, or at the
    // handshake deadline, whichever comes first.
    while (!ctx.deviceConnected.load() && !stopped.load() && !failed() && Clock::now() < deadline)
        std::this_thread::sleep_for(kHandshakePoll);
    // An answer is not enough on its own: a link stopped during the wait still closes the port.
    if (ctx.deviceConnected.load() && !stopped.load() && !failed()) return true;
    *failure = ctx.port->failure();
    // The reader uses the port without the lock, so it must be stopped before setPort drops the
    // port.
    reader.stop();
    ctx.deviceConnected.store(false);  // an answer that came in as the link was stopped
    ctx.setPort(nullptr);
    return false;
}

Delivery Link::State::confirmDelivered() {
    using Clock = std::chrono::steady_clock;
    // The wait watches this counter move past the value read before the write.
    const std::uint64_t before = ctx.handshakeAnswers.load();
    if (ctx.sendFrame([] { return protocol::HandshakeFrame(); }, std::chrono::milliseconds{0}) !=
        WriteOutcome::Written)
        return Delivery::NotWritten;
    const auto deadline = Clock::now() + options.handshakeWait;
    // Also gives up when deviceConnected drops, meaning the port was lost, so a loss never waits
    // out the full handshake time.
    while (ctx.handshakeAnswers.load() == before && ctx.deviceConnected.load() && !stopped.load() &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(kHandshakePoll);
    // Re-read after the loop, so an answer that lands just after the deadline still counts as
    // Confirmed.
    return ctx.handshakeAnswers.load() != before ? Delivery::Confirmed : Delivery::Unconfirmed;
}

ConnectResult Link::connect(const TryingHandler& trying, int onlyPort) {
    State& s = *state_;
    ConnectResult result;
    // Returns a result with connected false and no attempts.
    if (s.stopped.load()) return result;
    if (s.ctx.deviceConnected.load() && s.ctx.portOpen.load()) {
        result.connected = true;
        result.alreadyConnected = true;
        result.port = s.ctx.openPortNumber.load();
        return result;
    }
    // An open port without a connected device is the state after a loss; closeAll stops both
    // threads and resets the flags before the scan.
    if (s.ctx.portOpen.load()) s.closeAll();

    // An onlyPort outside 0..kPortNumberCount-1 means a full scan.
    const bool single = onlyPort >= 0 && onlyPort < ports::kPortNumberCount;
    const std::vector<ScanFinding> found = s.scan(single ? onlyPort : -1);

    for (int n = ports::kPortNumberCount - 1; n >= 0; --n) {
        if (single && n != onlyPort) continue;
        if (s.stopped.load()) return result;
        const ScanFinding& finding = found[static_cast<std::size_t>(n)];
        PortAttempt attempt{n, s.ports.pathOf(n), PortAttempt::Outcome::NoAnswer, {}};
        if (!finding.probe) {
            const ports::PortFault fault = finding.probe.fault();
            // A number of the map whose device is missing is listed too.
            if (fault == ports::PortFault::Absent && !single && !finding.mapped) continue;
            attempt.outcome = OutcomeOf(fault);
            attempt.detail = finding.probe.text();
            result.attempts.push_back(attempt);
            continue;
        }
        // Called only for ports about to be opened, not for those already listed as faulty.
        if (trying) trying(n, attempt.path);
        auto port = s.ports.open(n, kBaud);
        if (!port) {
            attempt.outcome = OutcomeOf(port.fault());
            attempt.detail = port.text();
            result.attempts.push_back(attempt);
            continue;
        }
        s.ctx.setPort(std::move(*port));
        std::string failure;
        if (!s.handshake(&failure)) {
            // An empty failure text means a timeout, so the attempt stays NoAnswer.
            if (!failure.empty()) {
                attempt.outcome = PortAttempt::Outcome::OpenFailed;
                attempt.detail = failure;
            }
            result.attempts.push_back(attempt);
            continue;
        }
        attempt.outcome = PortAttempt::Outcome::Answered;
        result.attempts.push_back(attempt);
        // Mark everything sent before the sender starts, so that it finds
        // nothing to send until the user changes a value.
        s.store.markAllSent();
        // Set before the sender starts. The reader is already running from the handshake.
        s.ctx.openPortNumber.store(n);
        s.sender.start();
        result.connected = true;
        result.port = n;
        return result;
    }
    return result;
}

void Link::State::closeAll() {
    // Both threads are stopped before setPort drops the port, as LinkContext requires; the
    // counters and states are reset afterwards.
    reader.stop();
    sender.stop();
    ctx.setPort(nullptr);
    ctx.reconnections.store(0);
    ctx.uploadState.store(UploadState::Idle);
    ctx.deviceConnected.store(false);
    ctx.openPortNumber.store(0);
    ctx.downloadState.store(DownloadState::Idle);
}

void Link::disconnect() { state_->closeAll(); }

void Link::handlePortLost() { state_->closeAll(); }

template <class Build>
bool Link::State::downloadFrame(Build&& build, DownloadReport& report, const ProgressHandler& progress) {
    if (stopped.load()) return false;
    // A loss found by the change sender or by an earlier frame of this download ends the download
    // before the next write.
    if (!ctx.deviceConnected.load()) return false;  // the sender found the port gone
    const WriteOutcome outcome = ctx.sendFrame(build, kFramePause);
    // Counts as handled: no counter moves and no progress is reported.
    if (outcome == WriteOutcome::NothingToSend) return true;
    if (outcome == WriteOutcome::NotOpen) return false;
    if (outcome == WriteOutcome::Failed) {
        // A refused write counts as a failed frame only while the device is still present;
        // otherwise the port is marked lost, which notifies once.
        if (!ctx.portStillPresent()) {
            ctx.markPortLost();
            return false;
        }
        ++report.framesFailed;
    } else {
        ++report.framesSent;
    }
    if (progress) progress(report.framesSent + report.framesFailed, kDownloadFrameCount);
    return true;
}

DownloadReport Link::download(const ProgressHandler& progress) {
    State& s = *state_;
    DownloadReport report;
    if (s.stopped.load()) {
        report.result = DownloadResult::Stopped;
        return report;
    }
    // Nothing written; the report keeps its default, NotConnected.
    if (!s.ctx.deviceConnected.load() || !s.ctx.portOpen.load()) return report;
    auto lost = [&] {
        s.ctx.downloadState.store(DownloadState::Idle);
        // framesSent is kept, so the description can say how far the download got.
        report.result = s.stopped.load() ? DownloadResult::Stopped : DownloadResult::PortLost;
        return report;
    };
    auto frame = [&](auto&& build) { return s.downloadFrame(build, report, progress); };

    if (!frame([] { return protocol::DownloadStartFrame(); })) return lost();
    // Running is set only after the start mark went out, so a loss on that first frame leaves the
    // state Idle.
    s.ctx.downloadState.store(DownloadState::Running);
    s.ctx.sleeper.sleepFor(kDownloadSettle);
    s.store.setModeIndex(1);

    for (int k = 0; k < kModeCount; ++k) {
        const ModeRecord& record = s.store.bank[static_cast<std::size_t>(k)];
        const std::uint8_t mode = ModeIndexOfBank(k);
        for (int n = 0; n < kChannelCount; ++n) {
            const auto c = static_cast<ChannelId>(n);
            // The builders capture record, mode, c and band by reference; this is sound because
            // sendFrame calls them at once, under the write lock.
            if (!frame([&] { return protocol::PhaseLocationFrame(record, mode, c); })) return lost();
            if (ChannelLayoutOf(c).lowPass && !frame([&] { return protocol::LowPassFrame(record, mode, c); }))
                return lost();
            if (c != ChannelId::Input && !frame([&] { return protocol::LevelFrame(record, mode, c); }))
                return lost();
            if (!frame([&] { return protocol::LimiterFrame(record, mode, c); })) return lost();
            if (!frame([&] { return protocol::HighPassFrame(record, mode, c); })) return lost();
            for (int band = 0; band < kBandCount; ++band)
                if (!frame([&] { return protocol::EqBandFrame(record, mode, c, band); })) return lost();
        }
    }

    if (!frame([] { return protocol::DownloadEndFrame(); })) return lost();
    // An unconfirmed end does not stop the download; it is only recorded in the report.
    report.confirmed = s.confirmDelivered() == Delivery::Confirmed;
    if (!report.confirmed) report.confirmWait = s.options.handshakeWait;
    // A stop or a loss during the confirmation wait still reports Stopped or PortLost, even though
    // every frame was written.
    if (s.stopped.load()) return lost();
    if (!s.ctx.deviceConnected.load()) return lost();
    // Finished is turned back into Idle by the change sender on a later pass.
    s.ctx.downloadState.store(DownloadState::Finished);
    report.result = DownloadResult::Finished;
    return report;
}

std::string DescribeDownloadReport(const DownloadReport& r) {
    const std::string of = " of " + std::to_string(Link::kDownloadFrameCount) + " frames";
    switch (r.result) {
    case DownloadResult::Finished:
        if (r.complete()) return {};
        // Failed frames are reported ahead of a missing confirmation. Example: 3 failures give
        // "Download incomplete: 3 of 166 frames did not go out."
        if (r.framesFailed > 0)
            return "Download incomplete: " + std::to_string(r.framesFailed) + of + " did not go out.";
        // With the default 2000 ms wait this reads "within 2 s of the last frame".
        return "Download not confirmed: the processor did not answer within " + Seconds(r.confirmWait) +
               " of the last frame; the port may have held frames back, so the processor may have missed "
               "settings. Run Verify.";
    case DownloadResult::PortLost:
        return "Download stopped: the port was lost after " + std::to_string(r.framesSent) + of + ".";
    case DownloadResult::NotConnected: return "the processor is not connected";
    case DownloadResult::Stopped: return "the download was stopped";
    }
    // Reached only for a value outside the enum's four cases.
    return {};
}

void Link::stopSequences() { state_->stopped.store(true); }

void Link::requestUpload(UploadScratch* scratch) {
    LinkContext& ctx = state_->ctx;
    if (state_->stopped.load()) return;
    {
        // The target is chosen under the reader's lock before the request is written, so the
        // replies to this request are filed where the caller asked.
        const std::lock_guard lock(ctx.uploadTargetLock);
        ctx.uploadTarget =
            scratch ? LinkContext::UploadTarget::Scratch : LinkContext::UploadTarget::StoredModes;
        ctx.uploadScratch = scratch;
    }
    // Without a port, sendFrame returns NotOpen and nothing is written.
    ctx.sendFrame([] { return protocol::UploadFrame(); }, std::chrono::milliseconds{0});
}

void Link::releaseUploadScratch() {
    LinkContext& ctx = state_->ctx;
    const std::lock_guard lock(ctx.uploadTargetLock);
    // An upload aimed at the stored modes keeps going there; only a scratch target is cut off. The
    // pointer is cleared either way.
    if (ctx.uploadTarget == LinkContext::UploadTarget::Scratch)
        ctx.uploadTarget = LinkContext::UploadTarget::Nowhere;
    ctx.uploadScratch = nullptr;
}

bool Link::sequencesStopped() const { return state_->stopped.load(); }

Delivery Link::writeModeRecall(int k) {
    State& s = *state_;
    // k outside 0..kModeCount-1 writes nothing.
    if (s.stopped.load() || !s.ctx.deviceConnected.load() || k < 0 || k >= kModeCount)
        return Delivery::NotWritten;
    if (s.ctx.sendFrame([k] { return protocol::ModeRecallFrame(k); }, kFramePause) != WriteOutcome::Written)
        return Delivery::NotWritten;
    // The answer it waits for is for a second frame, the handshake written after the recall frame.
    return s.confirmDelivered();
}

void Link::writeChannelReset(ChannelId channel, std::uint8_t modeIndex) {
    State& s = *state_;
    // A channel value at or above kChannelCount is ignored without writing.
    if (s.stopped.load() || static_cast<int>(channel) >= kChannelCount) return;
    s.ctx.sendFrame([&] { return protocol::ChannelResetFrame(modeIndex, channel); }, kFramePause);
}

void Link::flushBlock(ChannelId channel) {
    // Sets the channel's bit, so several calls before the sender's next pass add up to one request
    // per channel.
    state_->ctx.blocksToFlush.fetch_or(1u << static_cast<unsigned>(channel));
}

bool Link::connected() const { return state_->ctx.deviceConnected.load(); }
UploadState Link::uploadState() const { return state_->ctx.uploadState.load(); }
DownloadState Link::downloadState() const { return state_->ctx.downloadState.load(); }
int Link::openPortNumber() const { return state_->ctx.openPortNumber.load(); }
bool Link::sendingChanges() const { return state_->ctx.sendingChanges.load(); }
bool Link::portOpen() const { return state_->ctx.portOpen.load(); }
std::uint64_t Link::framesTaken() const { return state_->ctx.framesTaken.load(); }
int Link::uploadSettingsReceived() const { return state_->ctx.uploadSettings.load(); }
std::uint64_t Link::reconnections() const { return state_->ctx.reconnections.load(); }
int Link::uploadRepliesDamaged() const { return state_->ctx.uploadDamaged.load(); }
std::uint64_t Link::uploadStarts() const { return state_->ctx.uploadStarts.load(); }
std::chrono::milliseconds Link::uploadSilenceLimit() const { return state_->options.uploadSilenceLimit; }

// Returns a copy read entry by entry; each entry is atomic, but the table as a whole is not read
// as one snapshot.
std::vector<ports::PortState> Link::scanTable() const {
    std::vector<ports::PortState> table;
    table.reserve(ports::kPortNumberCount);
    for (const auto& entry : state_->ctx.scanTable)
        table.push_back(static_cast<ports::PortState>(entry.load()));
    return table;
}

}  // namespace velotune::engine
