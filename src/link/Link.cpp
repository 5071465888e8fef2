/*
 * Drives the connection to the processor and the bulk download, all through one LinkContext shared
 * with the change sender and the reply reader. connect refreshes the scan table, tries free ports
 * from the highest number down, and hands each opened port to the context before sending the
 * handshake. It keeps the first port whose reader sets deviceConnected, then marks every value
 * sent and starts the sender. download sends a start frame, every mode record's channel frames and
 * an end frame, moving DownloadState 0→1→2 so that the sender pauses meanwhile. stopSequences sets
 * a flag that every sequence checks between steps, and disconnect and handlePortLost both end in
 * closeAll.
 */
#include "link/Link.h"

#include <thread>

#include "link/ChangeSender.h"
#include "link/Frames.h"
#include "link/LinkContext.h"
#include "link/ReplyReader.h"

namespace velotune::link {

namespace {

// This is the line rate passed to every port open.
constexpr int kBaud = 9600;
constexpr std::chrono::milliseconds kFramePause{50};
constexpr std::chrono::milliseconds kAfterHandshake{10};
constexpr std::chrono::milliseconds kDownloadSettle{100};
constexpr std::chrono::milliseconds kHandshakePoll{10};

// Only InUse and NoPermission keep their own outcome; every other state is reported as OpenFailed.
PortAttempt::Outcome OutcomeOf(PortState why) {
    switch (why) {
    case PortState::InUse: return PortAttempt::Outcome::InUse;
    case PortState::NoPermission: return PortAttempt::Outcome::NoPermission;
    default: return PortAttempt::Outcome::OpenFailed;
    }
}

}  // namespace

struct Link::State {
    // ctx is declared before sender and reader, so it is built before they take a reference to it.
    State(ParameterStore& s, PortSystem& p, const LinkOptions& o)
        : store(s), ports(p), options(o), ctx(s, o.sleeper ? *o.sleeper : SystemSleeper()), sender(ctx),
          reader(ctx) {}

    ParameterStore& store;
    PortSystem& ports;
    LinkOptions options;
    LinkContext ctx;
    ChangeSender sender;
    ReplyReader reader;
    // Set by stopSequences and never cleared in this code, so once set every later connect,
    // download or write returns early.
    std::atomic<bool> stopped{false};

    void scan(int onlyPort);
    bool handshake();
    void closeAll();
    // One download frame. False when the port has gone.
    template <class Build>
    bool downloadFrame(Build&& build, int& sent, const ProgressHandler& progress);
};

Link::Link(ParameterStore& store, PortSystem& ports) : Link(store, ports, LinkOptions{}) {}

Link::Link(ParameterStore& store, PortSystem& ports, const LinkOptions& options)
    : state_(std::make_unique<State>(store, ports, options)) {}

Link::~Link() { disconnect(); }

void Link::setNoticeHandler(NoticeHandler handler) { state_->ctx.setNoticeHandler(std::move(handler)); }

// An open that failed for a reason other than absence or refusal keeps the
// entry it had.
void Link::State::scan(int onlyPort) {
    // Only numbers the port system lists, and only those within 0..kPortNumberCount-1, are probed;
    // the rest are recorded as Absent. With onlyPort at 0 or above, just that one entry is
    // refreshed.
    std::vector<bool> present(kPortNumberCount, false);
    for (int n : ports.numbers())
        if (n >= 0 && n < kPortNumberCount) present[static_cast<std::size_t>(n)] = true;
    for (int n = 0; n < kPortNumberCount; ++n) {
        if (onlyPort >= 0 && n != onlyPort) continue;
        auto& entry = ctx.scanTable[static_cast<std::size_t>(n)];
        const PortState found = present[static_cast<std::size_t>(n)] ? ports.probe(n) : PortState::Absent;
        if (found != PortState::Other) entry.store(static_cast<std::uint8_t>(found));
    }
}

// Sends the handshake on the newly opened port and waits for the answer. On
// success the port stays open with the reader running; otherwise it is closed.
bool Link::State::handshake() {
    using Clock = std::chrono::steady_clock;
    // The handshake goes out with no pause after it. The reader starts 10 ms later, and the loop
    // then polls every 10 ms until the reader sets deviceConnected, the link is stopped, or
    // handshakeWait runs out.
    ctx.sendFrame([] { return HandshakeFrame(); }, std::chrono::milliseconds{0});
    ctx.sleeper.sleepFor(kAfterHandshake);
    reader.start();
    const auto deadline = Clock::now() + options.handshakeWait;
    while (!ctx.deviceConnected.load() && !stopped.load() && Clock::now() < deadline)
        std::this_thread::sleep_for(kHandshakePoll);
    // An answer counts only if the link was not stopped meanwhile. Otherwise the port is dropped
    // and the flag cleared again.
    if (ctx.deviceConnected.load() && !stopped.load()) return true;
    reader.stop();
    ctx.deviceConnected.store(false);  // an answer that came in as the link was stopped
    ctx.setPort(nullptr);
    return false;
}

ConnectResult Link::connect(const TryingHandler& trying, int onlyPort) {
    State& s = *state_;
    ConnectResult result;
    if (s.stopped.load()) return result;
    // When a device is already connected, the open port is reported without scanning. A port that
    // is open with no device behind it is closed first so it can be tried afresh.
    if (s.ctx.deviceConnected.load() && s.ctx.portOpen.load()) {
        result.connected = true;
        result.alreadyConnected = true;
        result.port = s.ctx.openPortNumber.load();
        return result;
    }
    if (s.ctx.portOpen.load()) s.closeAll();

    // An onlyPort outside the valid range falls back to a full scan.
    const bool single = onlyPort >= 0 && onlyPort < kPortNumberCount;
    s.scan(single ? onlyPort : -1);

    // Ports are tried from the highest number down, and the first that answers ends the search.
    for (int n = kPortNumberCount - 1; n >= 0; --n) {
        if (single && n != onlyPort) continue;
        if (s.stopped.load()) return result;
        const auto entry = static_cast<PortState>(s.ctx.scanTable[static_cast<std::size_t>(n)].load());
        PortAttempt attempt{n, s.ports.pathOf(n), PortAttempt::Outcome::NoAnswer};
        // A port that was not free is never opened. An Absent port is skipped quietly in a full
        // scan but reported when that single port was asked for. Other ports are listed with the
        // reason the scan found.
        if (entry != PortState::Free) {
            if (entry == PortState::Absent && !single) continue;
            attempt.outcome = OutcomeOf(entry);
            result.attempts.push_back(attempt);
            continue;
        }
        if (trying) trying(n, attempt.path);
        PortState why = PortState::Other;
        std::unique_ptr<SerialPort> port = s.ports.open(n, kBaud, &why);
        if (!port) {
            attempt.outcome = OutcomeOf(why);
            result.attempts.push_back(attempt);
            continue;
        }
        s.ctx.setPort(std::move(port));
        // A failed handshake is recorded with the attempt's initial NoAnswer outcome.
        if (!s.handshake()) {
            result.attempts.push_back(attempt);
            continue;
        }
        attempt.outcome = PortAttempt::Outcome::Answered;
        result.attempts.push_back(attempt);
        // Mark everything sent before the sender starts, so that it finds
        // nothing to send until the user changes a value.
        s.store.markAllSent();
        s.ctx.openPortNumber.store(n);
        s.sender.start();
        result.connected = true;
        result.port = n;
        return result;
    }
    return result;
}

// The reader and sender are stopped before the port is dropped, so the stopped sender (whose
// stop() joins) no longer touches it. The states are then reset for the next connect.
void Link::State::closeAll() {
    reader.stop();
    sender.stop();
    ctx.setPort(nullptr);
    ctx.uploadState.store(255);
    ctx.deviceConnected.store(false);
    ctx.openPortNumber.store(0);
    ctx.downloadState.store(0);
}

void Link::disconnect() { state_->closeAll(); }

void Link::handlePortLost() { state_->closeAll(); }

template <class Build>
bool Link::State::downloadFrame(Build&& build, int& sent, const ProgressHandler& progress) {
    // A NothingToSend result counts as success without advancing the progress. A Failed write is
    // treated as lost only when the port has also vanished; otherwise the frame is counted and the
    // download goes on.
    if (stopped.load()) return false;
    if (!ctx.deviceConnected.load()) return false;  // the sender found the port gone
    const WriteOutcome outcome = ctx.sendFrame(build, kFramePause);
    if (outcome == WriteOutcome::NothingToSend) return true;
    if (outcome == WriteOutcome::NotOpen) return false;
    if (outcome == WriteOutcome::Failed && !ctx.portStillPresent()) {
        ctx.markPortLost();
        return false;
    }
    ++sent;
    if (progress) progress(sent, kDownloadFrameCount);
    return true;
}

// For each mode record and each channel the frames go in this order: phase/location, low pass
// (bass output only), level (every channel but the input), limiter, high pass, then every EQ band.
// Progress reports sent against kDownloadFrameCount.
DownloadResult Link::download(const ProgressHandler& progress) {
    State& s = *state_;
    if (s.stopped.load()) return DownloadResult::Stopped;
    if (!s.ctx.deviceConnected.load() || !s.ctx.portOpen.load()) return DownloadResult::NotConnected;
    int sent = 0;
    // On any failure DownloadState goes back to 0 so the sender resumes. The result is Stopped if
    // stopSequences caused it, and PortLost in every other case.
    auto lost = [&] {
        s.ctx.downloadState.store(0);
        return s.stopped.load() ? DownloadResult::Stopped : DownloadResult::PortLost;
    };

    if (!s.downloadFrame([] { return DownloadStartFrame(); }, sent, progress)) return lost();
    // While this is 1 the change sender pauses its comparing. Setting 2 at the end lets the
    // sender's next pass reset it to 0.
    s.ctx.downloadState.store(1);
    s.ctx.sleeper.sleepFor(kDownloadSettle);
    s.store.setModeIndex(1);

    for (int k = 0; k < kModeCount; ++k) {
        const ModeRecord& record = s.store.bank[static_cast<std::size_t>(k)];
        const std::uint8_t mode = ModeIndexOfBank(k);
        for (int n = 0; n < kChannelCount; ++n) {
            const auto c = static_cast<ChannelId>(n);
            if (!s.downloadFrame([&] { return PhaseLocationFrame(record, mode, c); }, sent, progress)) return lost();
            if (c == ChannelId::BassOutput &&
                !s.downloadFrame([&] { return LowPassFrame(record, mode, c); }, sent, progress))
                return lost();
            if (c != ChannelId::Input &&
                !s.downloadFrame([&] { return LevelFrame(record, mode, c); }, sent, progress))
                return lost();
            if (!s.downloadFrame([&] { return LimiterFrame(record, mode, c); }, sent, progress)) return lost();
            if (!s.downloadFrame([&] { return HighPassFrame(record, mode, c); }, sent, progress)) return lost();
            for (int band = 0; band < kBandCount; ++band)
                if (!s.downloadFrame([&] { return EqBandFrame(record, mode, c, band); }, sent, progress))
                    return lost();
        }
    }

    if (!s.downloadFrame([] { return DownloadEndFrame(); }, sent, progress)) return lost();
    s.ctx.downloadState.store(2);
    return DownloadResult::Finished;
}

void Link::stopSequences() { state_->stopped.store(true); }

void Link::requestUpload() {
    if (state_->stopped.load()) return;
    state_->ctx.sendFrame([] { return UploadFrame(); }, std::chrono::milliseconds{0});
}

// Recall numbers outside 0..kModeCount-1, and calls made with no device connected, are ignored.
void Link::writeModeRecall(int k) {
    if (state_->stopped.load() || !state_->ctx.deviceConnected.load() || k < 0 || k >= kModeCount) return;
    state_->ctx.sendFrame([k] { return ModeRecallFrame(k); }, kFramePause);
}

void Link::writeChannelReset(ChannelId channel, std::uint8_t modeIndex) {
    State& s = *state_;
    if (s.stopped.load() || static_cast<int>(channel) >= kChannelCount) return;
    s.ctx.sendFrame([&] { return ChannelResetFrame(modeIndex, channel); }, kFramePause);
}

bool Link::connected() const { return state_->ctx.deviceConnected.load(); }
int Link::uploadState() const { return state_->ctx.uploadState.load(); }
int Link::downloadState() const { return state_->ctx.downloadState.load(); }
int Link::openPortNumber() const { return state_->ctx.openPortNumber.load(); }
bool Link::portOpen() const { return state_->ctx.portOpen.load(); }
std::uint64_t Link::framesReceived() const { return state_->ctx.framesReceived.load(); }

// Each entry is loaded on its own, so a scan running meanwhile can show up partly in the copy.
std::vector<PortState> Link::scanTable() const {
    std::vector<PortState> table;
    table.reserve(kPortNumberCount);
    for (const auto& entry : state_->ctx.scanTable) table.push_back(static_cast<PortState>(entry.load()));
    return table;
}

}  // namespace velotune::link
