#include "ports/NetworkSerialPort.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/sockios.h>
#endif

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

namespace velotune::ports {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Keep-alive: a silent server is asked after 5 s and given up after three
// unanswered probes 2 s apart. Unacknowledged data is given up after as long.
constexpr int kKeepIdleSeconds = 5;
constexpr int kKeepIntervalSeconds = 2;
constexpr int kKeepCount = 3;
constexpr unsigned kUserTimeoutMs = 11000;

// Telnet answers are a few bytes; the reader never waits long to send them.
constexpr auto kAnswerSendTime = 1000ms;
// What one pull() takes from the socket at most, and how much unread serial
// data the port holds at most: a server that floods or streams without end
// costs a bounded buffer and a bounded time per call; the rest waits in the
// socket (and TCP slows the server down).
constexpr std::size_t kPullBytes = 16 * 1024;
constexpr std::size_t kHeldBytes = 64 * 1024;
// A connection the server closes after it was up this long (an idle timeout)
// is opened again; one closed sooner is a refusal.
constexpr auto kLeastAgeToReopen = 1000ms;

#ifdef __linux__
constexpr short kClosedEvents = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
#else
constexpr short kClosedEvents = POLLHUP | POLLERR | POLLNVAL;
#endif

int PollMilliseconds(Clock::duration remaining) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return ms <= 0 ? 0 : static_cast<int>(ms);
}

std::string Describe(int error, const PortUrl& url, std::chrono::milliseconds timeout) {
    switch (error) {
    case ECONNREFUSED: return "connection refused by " + url.address();
    case ETIMEDOUT:
        return "no answer from " + url.address() + " within " + std::to_string(timeout.count()) + " ms";
    case ENETUNREACH:
    case EHOSTUNREACH: return url.address() + " is unreachable";
    case ECONNRESET: return "connection reset by " + url.address();
    default: return std::string(std::strerror(error)) + " (" + url.address() + ")";
    }
}

void SetOption(int fd, int level, int name, int value) {
    ::setsockopt(fd, level, name, &value, sizeof value);
}

void ConfigureSocket(int fd) {
    SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef TCP_KEEPIDLE
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSeconds);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSeconds);
    SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepCount);
#endif
#ifdef TCP_USER_TIMEOUT
    SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(kUserTimeoutMs));
#endif
}

// Waits until a non-blocking connect finished: 0, or its errno.
int AwaitConnected(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, PollMilliseconds(deadline - Clock::now()));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return ETIMEDOUT;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
        return error;
    }
}

// A connected, configured socket, or -1 with *detail saying why not. Each
// address of the host is tried in turn while time is left.
int Connect(const PortUrl& url, std::chrono::milliseconds timeout, std::string* detail) {
    const auto deadline = Clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(url.host.c_str(), std::to_string(url.port).c_str(), &hints, &found);
    if (gai != 0) {
        *detail = "cannot find host " + url.host + " (" + ::gai_strerror(gai) + ")";
        return -1;
    }
    int error = ETIMEDOUT;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0 && Clock::now() < deadline; a = a->ai_next) {
        fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            continue;
        }
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        error = r == 0 ? 0 : errno;
        if (error == EINPROGRESS) error = AwaitConnected(fd, deadline);
        if (error != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        *detail = Describe(error, url, timeout);
        return -1;
    }
    ConfigureSocket(fd);
    return fd;
}

// What a server said in words before closing ("Port's device already in
// use"), trimmed to one printable line; "" when it sent nothing readable.
std::string ServerText(const telnet::Bytes& said) {
    std::string text;
    for (std::uint8_t b : said) {
        if (b == '\r' || b == '\n') {
            if (!text.empty()) break;
            continue;
        }
        if (b < 0x20 || b > 0x7E || text.size() >= 120) return text;
        text.push_back(static_cast<char>(b));
    }
    return text;
}

std::uint32_t BigEndian(const telnet::Bytes& b) {
    std::uint32_t v = 0;
    for (std::uint8_t x : b) v = (v << 8) | x;
    return v;
}

// A Telnet server speaks first: IAC and a negotiation verb.
bool OpensWithTelnet(std::uint8_t first, std::uint8_t second) {
    return first == telnet::kIac && second >= telnet::kWill && second <= telnet::kDont;
}

std::string Seconds(std::chrono::milliseconds d) {
    const auto ms = d.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

PortResult<> NetworkSerialPort::probe(const PortUrl& url, std::chrono::milliseconds timeout) {
    std::string why;
    const int fd = Connect(url, timeout, &why);
    if (fd < 0) return PortError{PortFault::OpenFailed, why};
    ::close(fd);
    return {};
}

PortResult<std::unique_ptr<NetworkSerialPort>> NetworkSerialPort::open(const PortUrl& url, int baud,
                                                                       std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string reason;
    auto fail = [&] { return PortError{PortFault::OpenFailed, reason}; };
    if (baud <= 0) {
        reason = "the line settings were refused";
        return fail();
    }
    const int fd = Connect(url, timeout, &reason);
    if (fd < 0) return fail();
    std::unique_ptr<NetworkSerialPort> port(new NetworkSerialPort(fd, url, baud, timeout));
    if (port->telnet_ && !port->negotiateLine(deadline, timeout, &reason)) return fail();
    port->connectedAt_.store(Clock::now().time_since_epoch().count());
    return port;
}

NetworkSerialPort::NetworkSerialPort(int fd, PortUrl url, int baud, std::chrono::milliseconds connectTime)
    : fd_(fd),
      url_(std::move(url)),
      baud_(baud),
      connectTime_(connectTime),
      telnet_(url_.kind == PortUrl::Kind::Rfc2217 ? std::make_unique<telnet::Session>() : nullptr) {}

// close() of a socket never waits: the kernel sends what is left, or gives
// up, on its own.
NetworkSerialPort::~NetworkSerialPort() { ::close(fd_); }

bool NetworkSerialPort::negotiateLine(Clock::time_point deadline, std::chrono::milliseconds timeout,
                                      std::string* detail) {
    telnet::Bytes request = telnet::Session::Opening();
    const telnet::Bytes settings = telnet::LineSettingsRequests(static_cast<std::uint32_t>(baud_));
    request.insert(request.end(), settings.begin(), settings.end());
    if (!sendAll(request, deadline)) {
        *detail = "the connection to " + url_.address() + " failed while setting the line";
        return false;
    }
    constexpr std::array kAnswered{telnet::ComPort::SetBaudRate, telnet::ComPort::SetDataSize,
                                   telnet::ComPort::SetParity, telnet::ComPort::SetStopSize,
                                   telnet::ComPort::SetControl};
    auto allAnswered = [&] {
        for (telnet::ComPort c : kAnswered)
            if (!telnet_->reply(c)) return false;
        return true;
    };
    // Whatever the server sends, the wait ends at the deadline: pull() takes
    // a bounded amount each time and answers within the deadline too.
    while (!allAnswered()) {
        if (telnet_->comPortDeclined()) {
            *detail = url_.address() + " does not take line settings (RFC 2217 declined)";
            return false;
        }
        const int wait = PollMilliseconds(deadline - Clock::now());
        pollfd p{fd_, POLLIN, 0};
        const int r = wait == 0 ? 0 : ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            *detail = "no RFC 2217 answer from " + url_.address() + " within " + Seconds(timeout) +
                      (bytesIn_ > 0 && received_.empty() ? ": the server sent only Telnet negotiation" : "");
            return false;
        }
        if (!pull(deadline)) {
            const std::string said = ServerText(received_);
            *detail = "connection closed by " + url_.address() +
                      (said.empty() ? " while setting the line" : ": " + said);
            return false;
        }
    }
    const std::uint32_t rate = BigEndian(*telnet_->reply(telnet::ComPort::SetBaudRate));
    if (rate != static_cast<std::uint32_t>(baud_)) {
        *detail =
            url_.address() + " set " + std::to_string(rate) + " baud instead of " + std::to_string(baud_);
        return false;
    }
    return true;
}

bool NetworkSerialPort::sendAll(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    std::lock_guard lock(sendLock_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            markGone();
            return false;
        }
        const int wait = PollMilliseconds(deadline - Clock::now());
        if (wait == 0) return false;
        pollfd p{fd_, POLLOUT, 0};
        const int r = ::poll(&p, 1, wait);
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            markGone();
            return false;
        }
    }
    return true;
}

bool NetworkSerialPort::awaitAcknowledged(Clock::time_point deadline) {
#ifdef SIOCOUTQ
    for (;;) {
        int unacknowledged = 0;
        if (::ioctl(fd_, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged <= 0) return true;
        if (hungUp()) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, 1ms));
    }
#else
    (void)deadline;
    return !hungUp();
#endif
}

bool NetworkSerialPort::write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
    if (gone()) return false;
    // A connection the server closed while the line was idle is opened again
    // by the reader, which sees the close at once; the frame waits for it.
    const std::uint64_t generation = reconnections_.load();
    const auto reconnectBy = Clock::now() + connectTime_ + kAnswerSendTime;
    while (oldEnoughToReopen() && peerClosed() && !gone() && reconnections_.load() == generation &&
           Clock::now() < reconnectBy)
        std::this_thread::sleep_for(2ms);
    const std::lock_guard line(lineLock_);
    if (gone()) return false;
    const auto start = Clock::now();
    const auto deadline = start + timeout;
    const bool sent = telnet_ ? sendAll(telnet::EscapeIac(bytes), deadline) : sendAll(bytes, deadline);
    if (!sent || !awaitAcknowledged(deadline)) return false;
    // Ten bit times a byte (start, 8 data, stop) on the server's line.
    const auto onTheLine =
        std::chrono::microseconds(10'000'000LL * static_cast<long long>(bytes.size()) / baud_);
    std::this_thread::sleep_until(std::min(start + onTheLine, deadline));
    return true;
}

bool NetworkSerialPort::pull(Clock::time_point deadline) {
    std::array<std::uint8_t, 4096> chunk{};
    std::size_t taken = 0;
    while (taken < kPullBytes && received_.size() - receivedFront_ < kHeldBytes) {
        const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) {
            taken += static_cast<std::size_t>(n);
            const std::span<const std::uint8_t> got(chunk.data(), static_cast<std::size_t>(n));
            if (!telnet_) {
                if (!takeRaw(got)) return false;
                continue;
            }
            bytesIn_ += got.size();
            telnet::Bytes answer;
            telnet_->take(got, &received_, &answer);
            // An answer that cannot leave in time is dropped: a server that
            // floods us with requests and reads nothing gets no more of our time.
            if (!answer.empty()) sendAll(answer, std::min(deadline, Clock::now() + kAnswerSendTime));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // 0: the server closed the connection; else it failed.
        const int error = n == 0 ? 0 : errno;
        const bool closed = n == 0 || error == ECONNRESET || error == EPIPE;
        std::string again;
        if (n == 0 && reopen(&again)) continue;
        const std::string said = ServerText(received_);
        fail(closed ? "connection closed by " + url_.address() + (said.empty() ? "" : ": " + said) +
                          (again.empty() ? "" : "; connecting again: " + again)
                    : Describe(error, url_, kAnswerSendTime));
        return false;
    }
    return true;
}

// A raw port's first bytes: a Telnet server announces itself at once, and its
// negotiation must not be taken for the processor's bytes.
bool NetworkSerialPort::takeRaw(std::span<const std::uint8_t> got) {
    for (std::uint8_t b : got) {
        if (bytesIn_ == 0) firstByte_ = b;
        if (bytesIn_ == 1 && OpensWithTelnet(firstByte_, b)) {
            fail("this port speaks Telnet/RFC 2217: use rfc2217://" + url_.address());
            received_.clear();
            receivedFront_ = 0;
            return false;
        }
        ++bytesIn_;
    }
    received_.insert(received_.end(), got.begin(), got.end());
    return true;
}

void NetworkSerialPort::fail(std::string why) {
    {
        std::lock_guard lock(failureLock_);
        if (failure_.empty()) failure_ = std::move(why);
    }
    markGone();
}

std::string NetworkSerialPort::failure() const {
    std::lock_guard lock(failureLock_);
    return failure_;
}

// A server that closes a young connection does not want us; one that closes
// a connection that was up a while has timed it out (ser2net's `timeout`).
bool NetworkSerialPort::oldEnoughToReopen() const {
    const Clock::time_point since{Clock::duration{connectedAt_.load()}};
    return Clock::now() - since >= kLeastAgeToReopen;
}

bool NetworkSerialPort::reopen(std::string* why) {
    if (reopening_ || !oldEnoughToReopen()) return false;
    // Idle: no write under way, and everything written was acknowledged.
    std::unique_lock line(lineLock_, std::try_to_lock);
    if (!line.owns_lock()) return false;
#ifdef SIOCOUTQ
    int unacknowledged = 0;
    if (::ioctl(fd_, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged > 0) return false;
#endif
    reopening_ = true;
    const auto deadline = Clock::now() + connectTime_;
    const int fresh = Connect(url_, connectTime_, why);
    // The new connection takes the old one's descriptor number, so a poll()
    // of another thread never sees a closed or reused number.
    bool ok = fresh >= 0 && ::dup3(fresh, fd_, O_CLOEXEC) == fd_;
    if (fresh >= 0) ::close(fresh);
    if (ok) {
        received_.clear();
        receivedFront_ = 0;
        bytesIn_ = 0;
        if (telnet_) {
            *telnet_ = telnet::Session();
            ok = negotiateLine(deadline, connectTime_, why);
        }
    }
    reopening_ = false;
    if (ok) {
        connectedAt_.store(Clock::now().time_since_epoch().count());
        reconnections_.fetch_add(1);
    }
    return ok;
}

bool NetworkSerialPort::peerClosed() const {
    pollfd p{fd_, 0, 0};
#ifdef __linux__
    p.events = POLLRDHUP;
#endif
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP)) != 0 && (p.revents & POLLERR) == 0;
}

bool NetworkSerialPort::hungUp() {
    if (gone()) return true;
    pollfd p{fd_, 0, 0};
#ifdef __linux__
    p.events = POLLRDHUP;
#endif
    if (::poll(&p, 1, 0) > 0 && (p.revents & kClosedEvents) != 0) {
        markGone();
        return true;
    }
    return false;
}

int NetworkSerialPort::queued() {
    pull(Clock::now() + kAnswerSendTime);
    const std::size_t waiting = received_.size() - receivedFront_;
    if (waiting > 0) return static_cast<int>(std::min<std::size_t>(waiting, 1 << 20));
    return gone() ? -1 : 0;
}

int NetworkSerialPort::read(std::span<std::uint8_t> buffer) {
    pull(Clock::now() + kAnswerSendTime);
    const std::size_t waiting = received_.size() - receivedFront_;
    if (waiting == 0) return gone() ? -1 : 0;
    const std::size_t n = std::min(waiting, buffer.size());
    std::memcpy(buffer.data(), received_.data() + receivedFront_, n);
    receivedFront_ += n;
    if (receivedFront_ == received_.size()) {
        received_.clear();
        receivedFront_ = 0;
    }
    return static_cast<int>(n);
}

bool NetworkSerialPort::waitReadable(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (received_.size() > receivedFront_) return true;
        if (gone() || Clock::now() >= deadline) return false;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, PollMilliseconds(deadline - Clock::now()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        // Readable may be Telnet commands only, or the end of the connection.
        pull(Clock::now() + kAnswerSendTime);
    }
}

void NetworkSerialPort::purgeInput() {
    pull(Clock::now() + kAnswerSendTime);
    received_.clear();
    receivedFront_ = 0;
}

// The server closing an idle connection is left to the reader, which opens it
// again or, failing that, marks the port gone.
bool NetworkSerialPort::stillPresent() { return gone() ? false : peerClosed() || !hungUp(); }

}  // namespace velotune::ports
