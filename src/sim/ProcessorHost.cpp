/*
 * Runs the simulated processor on the master side of a pseudo-terminal with one host thread. That
 * thread loops over receiving, scheduling replies and polling the master together with a wake
 * pipe. Calls from other threads change state only under mutex_ and then write a byte to the pipe,
 * so the loop works out its deadlines again at once. Received bytes feed the model; its replies
 * pass through the fault options into outgoing_, and sendDue writes them in timed pieces. start()
 * must succeed before the thread exists, and closeAll runs only after the thread has been joined.
 */
#include "sim/ProcessorHost.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

#include "ports/RawLine.h"

namespace velotune::sim {

namespace {

using std::chrono::milliseconds;

// While a frame is half received the model must be given time to drop it.
constexpr milliseconds kPartialFrameTick{50};
constexpr milliseconds kIdleTick{1000};
constexpr milliseconds kBlockedRetry{10};
constexpr milliseconds kNobodyTick{20};
// Ten bits (start, eight data, stop) at 9600 baud.
constexpr std::chrono::microseconds kByteTime{1042};
// What a UART's receive FIFO typically hands over at a time.
constexpr std::size_t kPieceBytes = 8;

// Kind codes 0x00 through 0x08 are the setting replies; notices, the handshake answer and mode
// reports have higher codes and are never dropped or damaged.
bool IsSettingFrame(const Bytes& frame) { return frame.size() > 2 && frame[2] <= kind::kPhaseLocation; }

bool SetFlags(int fd, int statusFlags) {
    // Adds to the existing status flags instead of replacing them, and marks the descriptor
    // close-on-exec.
    return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | statusFlags) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

bool MakeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;
    ports::ApplyRawLine(t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

std::string ReadLink(const std::string& path) {
    std::array<char, PATH_MAX> target{};
    // readlink does not terminate its result, so the length it returns bounds the string; a
    // failure or a path that is not a link gives an empty string.
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size() - 1);
    return n > 0 ? std::string(target.data(), static_cast<std::size_t>(n)) : std::string();
}

std::string Describe(const std::string& what) { return what + ": " + std::strerror(errno); }

// The folder the link goes into: "." for a bare name.
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ProcessorHost::ProcessorHost(HostOptions options)
    : options_(std::move(options)), model_(options_.modes.value_or(FactoryModeBank())) {}

ProcessorHost::~ProcessorHost() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    // After the join no other thread touches the descriptors; unplug removes the link if it is
    // still ours, and closeAll releases whatever is left.
    unplug();
    closeAll();
}

bool ProcessorHost::start(std::string* error) {
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        closeAll();
        return false;
    };
    const std::string& link = options_.linkPath;
    if (link.empty()) return fail("no link path given");
    // The folder is not made here: a mistyped path would leave a stray
    // folder behind, and whoever names the port must know where it is.
    const std::string folder = FolderOf(link);
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
        return fail("folder " + folder + " does not exist");
    struct stat st {};
    // lstat checks the link itself and not its target, so a stale or dangling link of an earlier
    // run can be replaced.
    if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return fail(link + " exists and is not a symbolic link");

    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return fail(Describe("posix_openpt"));
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return fail(Describe("grantpt/unlockpt"));
    const char* name = ::ptsname(master_);
    if (!name) return fail(Describe("ptsname"));
    slavePath_ = name;
    const int slave = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return fail(Describe("open " + slavePath_));
    // The slave is opened only to set raw mode and 9600 baud; the failure is reported after the
    // close so the descriptor does not stay open.
    const bool raw = MakeRaw(slave);
    ::close(slave);
    if (!raw) return fail(Describe("raw mode on " + slavePath_));
    if (!SetFlags(master_, O_NONBLOCK)) return fail(Describe("fcntl"));

    std::array<int, 2> pipeEnds{};
    if (::pipe(pipeEnds.data()) != 0) return fail(Describe("pipe"));
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    // A non-blocking write end keeps wake() from stalling a caller on a full pipe, and a
    // non-blocking read end lets the drain loop in run stop once the pipe is empty.
    if (!SetFlags(wakeRead_, O_NONBLOCK) || !SetFlags(wakeWrite_, O_NONBLOCK)) return fail(Describe("fcntl"));

    // Made beside the target and renamed over it, so the link appears whole.
    const std::string fresh = link + ".new." + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    if (::symlink(slavePath_.c_str(), fresh.c_str()) != 0) return fail(Describe("symlink " + fresh));
    // rename replaces an existing link in one step, so a reader never finds the path missing.
    if (::rename(fresh.c_str(), link.c_str()) != 0) {
        const std::string message = Describe("rename to " + link);
        ::unlink(fresh.c_str());
        return fail(message);
    }

    startedAt_ = Clock::now();
    thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
    return true;
}

void ProcessorHost::vanish() {
    std::unique_lock lock(mutex_);
    // Without a started host thread nothing else holds the descriptors, so this call unplugs by
    // itself.
    if (!thread_.joinable()) {
        unplug();
        return;
    }
    vanishRequested_ = true;
    lock.unlock();
    wake();
    // The host thread owns the descriptors while it runs: let it unplug, and
    // return only once the device is gone.
    lock.lock();
    // Waits at most two seconds; wait_for gives up the lock while waiting, so the host thread can
    // take it and unplug.
    vanishedCv_.wait_for(lock, std::chrono::seconds(2), [this] { return vanished_.load(); });
}

void ProcessorHost::reportMode(int k) {
    {
        std::lock_guard lock(mutex_);
        reportRequests_.push_back(k);
    }
    wake();
}

std::vector<ReceivedFrame> ProcessorHost::receivedFrames() const {
    std::lock_guard lock(mutex_);
    return model_.receivedFrames();
}

ModeBankValues ProcessorHost::modes() const {
    std::lock_guard lock(mutex_);
    return model_.modes();
}

int ProcessorHost::currentMode() const {
    std::lock_guard lock(mutex_);
    return model_.currentMode();
}

void ProcessorHost::wake() {
    if (wakeWrite_ < 0) return;
    const std::uint8_t byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &byte, 1);  // a full pipe wakes as well
}

void ProcessorHost::run(std::stop_token stop) {
    // A stop request writes to the wake pipe, so the destructor's join does not sit out a poll
    // timeout.
    std::stop_callback wakeOnStop(stop, [this] { wake(); });
    const auto vanishAt = startedAt_ + milliseconds(options_.vanishAfterMs);
    const auto reportAt = startedAt_ + milliseconds(options_.reportModeAfterMs);
    while (!stop.stop_requested()) {
        const auto now = Clock::now();
        std::vector<ReceivedFrame> fresh;
        auto wakeAt = now + kIdleTick;
        {
            std::lock_guard lock(mutex_);
            // A negative vanishAfterMs turns off the timed unplug; leaving the loop here ends the
            // thread with the line gone.
            if (vanishRequested_ || (options_.vanishAfterMs >= 0 && now >= vanishAt)) {
                unplug();
                break;
            }
            // The timed report goes out once; until then its time caps the sleep so that it leaves
            // on schedule.
            if (options_.reportModeAfterMs >= 0 && !timedReportDone_) {
                if (now >= reportAt) {
                    queueReport(options_.reportMode, now);
                    timedReportDone_ = true;
                } else {
                    wakeAt = std::min(wakeAt, reportAt);
                }
            }
            for (int k : reportRequests_) queueReport(k, now);
            reportRequests_.clear();
            // While holding, nothing is read: bytes pile up in the pty and no frame reaches the
            // model.
            if (!holding_) receive(now, fresh);
            if (options_.holdAfterFrames >= 0 &&
                model_.receivedFrames().size() >= static_cast<std::size_t>(options_.holdAfterFrames)) {
                holding_ = true;
            }
            // With no reader on the slave, queued output is thrown away instead of kept for later.
            if (nobodyThere_) outgoing_.clear();
            if (const auto next = sendDue(Clock::now())) wakeAt = std::min(wakeAt, *next);
            if (nobodyThere_) wakeAt = std::min(wakeAt, Clock::now() + kNobodyTick);
            // Coming back soon lets receive feed an empty chunk, so a stale partial frame can
            // expire.
            if (model_.hasPartialFrame()) wakeAt = std::min(wakeAt, now + kPartialFrameTick);
            if (options_.vanishAfterMs >= 0) wakeAt = std::min(wakeAt, vanishAt);
        }
        if (options_.onFrame)
            for (const ReceivedFrame& frame : fresh) options_.onFrame(frame);

        // While nobody is there the master reports a hang-up at once: sleep
        // on the wake pipe alone, then look at the master again.
        const bool watchLine = !nobodyThere_ && !holding_;
        std::array<pollfd, 2> fds{{{watchLine ? master_ : -1, POLLIN, 0}, {wakeRead_, POLLIN, 0}}};
        // ceil keeps a deadline less than a millisecond away from becoming a zero-timeout poll
        // that spins; a deadline already past polls with 0.
        const auto wait = std::chrono::ceil<milliseconds>(wakeAt - Clock::now()).count();
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
        // The hang-up state is worked out again on every pass, so the master is watched again as
        // soon as the program reopens the slave.
        nobodyThere_ = watchLine && (fds[0].revents & POLLHUP) != 0;
        std::array<std::uint8_t, 64> drain{};
        while (::read(wakeRead_, drain.data(), drain.size()) > 0) {}
    }
}

void ProcessorHost::receive(Clock::time_point now, std::vector<ReceivedFrame>& fresh) {
    const std::size_t before = model_.receivedFrames().size();
    std::array<std::uint8_t, 512> chunk{};
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(master_, chunk.data(), chunk.size());
        // Nothing pending (EAGAIN), no slave open (EIO) and end of file all end the loop.
        if (n <= 0) break;
        any = true;
        // Stamped after the read, never before the bytes were there.
        const auto at = Clock::now();
        const auto bytes = std::span(chunk).first(static_cast<std::size_t>(n));
        auto replies = model_.feed(bytes, at);
        if (options_.echo) {
            // Echoed bytes form one unit due at once, with keepsGap false so the reply gap does
            // not hold them; the model's replies are discarded.
            outgoing_.push_back({Bytes(bytes.begin(), bytes.end()), at, false});
        } else if (!options_.silent) {
            queueReplies(std::move(replies), at);
        }
    }
    if (!any) model_.feed({}, now);  // lets a stalled partial frame expire
    const auto& frames = model_.receivedFrames();
    fresh.assign(frames.begin() + static_cast<std::ptrdiff_t>(before), frames.end());
}

void ProcessorHost::queueReplies(std::vector<Bytes> replies, Clock::time_point at) {
    for (Bytes& reply : replies) {
        // An upload start notice resets the counter, so each upload loses its first
        // dropUploadFrames setting frames again.
        if (reply == UploadStartNotice()) droppedThisUpload_ = 0;
        if (IsSettingFrame(reply) && droppedThisUpload_ < options_.dropUploadFrames) {
            ++droppedThisUpload_;
            continue;
        }
        if (IsSettingFrame(reply) && options_.damageReplyShare > 0) {
            std::uniform_real_distribution<double> dice(0.0, 1.0);
            // Starting at index 4 keeps the header, kind and length intact; the checksum byte
            // itself may be flipped as well.
            for (std::size_t i = 4; i < reply.size(); ++i)
                if (dice(damageDice_) < options_.damageReplyShare) reply[i] ^= 0x01;
        }
        // Each reply waits replyDelayMs from the read that brought its command; the gap to the
        // previous frame is added later, in sendDue.
        outgoing_.push_back({std::move(reply), at + milliseconds(options_.replyDelayMs)});
    }
}

std::optional<Clock::time_point> ProcessorHost::sendDue(Clock::time_point now) {
    const auto gap = milliseconds(options_.replyGapMs);
    while (!outgoing_.empty()) {
        Outgoing& next = outgoing_.front();
        // A default startedAt marks a frame not yet begun. Its start is the later of notBefore
        // and, for gap-keeping frames, the previous start plus replyGapMs.
        if (next.startedAt == Clock::time_point{}) {
            auto due = next.notBefore;
            if (next.keepsGap && lastSent_ != Clock::time_point{}) due = std::max(due, lastSent_ + gap);
            if (due > now) return due;
            next.startedAt = now;
            if (next.keepsGap) lastSent_ = now;
        }
        const std::size_t size = next.bytes.size();
        const std::size_t pieceEnd = options_.instant ? size : std::min(size, next.sent + kPieceBytes);
        const auto pieceDue =
            options_.instant ? next.startedAt : next.startedAt + kByteTime * static_cast<long>(pieceEnd);
        if (pieceDue > now) return pieceDue;
        const std::size_t want = pieceEnd - next.sent;
        const ssize_t n = ::write(master_, next.bytes.data() + next.sent, want);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) return now + kBlockedRetry;  // the program is not reading
            outgoing_.clear();                                                  // nobody on the line
            return std::nullopt;
        }
        next.sent += static_cast<std::size_t>(n);
        if (next.sent == size) {
            outgoing_.erase(outgoing_.begin());
        } else if (static_cast<std::size_t>(n) < want) {
            return now + kBlockedRetry;  // the pty took part of it: its queue is full
        }
    }
    return std::nullopt;
}

void ProcessorHost::queueReport(int k, Clock::time_point now) {
    // Bodies outside 0..3 leave the model's mode unchanged but are still sent.
    if (k >= 0 && k < kModeCount) model_.setCurrentMode(k);
    outgoing_.push_back({ModeReport(static_cast<std::uint8_t>(k)), now});
}

void ProcessorHost::unplug() {
    // Returns at once when already unplugged or never started, so vanish, the timed unplug and the
    // destructor may all reach it.
    if (vanished_.load() || master_ < 0) return;
    // Marked before the line goes: whoever sees the hang-up also sees vanished().
    vanished_.store(true);
    // The link is removed only while it still points at our slave, so a link that has since been
    // pointed elsewhere stays.
    if (ReadLink(options_.linkPath) == slavePath_) ::unlink(options_.linkPath.c_str());
    ::close(master_);
    master_ = -1;
    outgoing_.clear();
    // Wakes vanish(), which waits on this condition under mutex_.
    vanishedCv_.notify_all();
}

void ProcessorHost::closeAll() {
    // Each descriptor is reset to -1, so a second call does nothing.
    for (int* fd : {&master_, &wakeRead_, &wakeWrite_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

}  // namespace velotune::sim
