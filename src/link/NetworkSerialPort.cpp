/*
 * A serial port reached over TCP, either as a raw byte stream or as Telnet with the RFC 2217
 * com-port option. open connects under one deadline, trying each resolved address, and sets
 * no-delay and keep-alive. For RFC 2217 it also sends the line settings and waits until all five
 * are answered and the baud rate is confirmed. Every incoming byte passes through pull, which
 * drains the socket without blocking and, for Telnet, lets the session sort data into received_
 * and send back any answers. read, queued and waitReadable consume received_ from receivedFront_.
 * write waits until the kernel reports the bytes acknowledged and then for their time on the
 * server's line. A send error, a server close or a hang-up marks the port gone.
 */
#include "link/NetworkSerialPort.h"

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

namespace velotune::link {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Keep-alive: a silent server is asked after 5 s and given up after three
// unanswered probes 2 s apart. Unacknowledged data is given up after as long.
constexpr int kKeepIdleSeconds = 5;
constexpr int kKeepIntervalSeconds = 2;
constexpr int kKeepCount = 3;
// 11000 ms is the 5 s idle time plus three probes 2 s apart, so unacknowledged data is abandoned
// at the same point the keep-alive would give up.
constexpr unsigned kUserTimeoutMs = 11000;

// Telnet answers are a few bytes; the reader never waits long to send them.
constexpr auto kAnswerSendTime = 1000ms;

#ifdef __linux__
// POLLRDHUP exists only on Linux; it reports that the server has shut its sending side.
constexpr short kClosedEvents = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
#else
constexpr short kClosedEvents = POLLHUP | POLLERR | POLLNVAL;
#endif

// This rounds up, so 0.3 ms left waits 1 ms instead of polling with 0. A deadline already past
// gives 0.
int PollMilliseconds(Clock::duration remaining) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return ms <= 0 ? 0 : static_cast<int>(ms);
}

std::string Describe(int error, const PortUrl& url, std::chrono::milliseconds timeout) {
    switch (error) {
        case ECONNREFUSED: return "connection refused by " + url.address();
        // ETIMEDOUT quotes the whole timeout, since the deadline covers every address tried.
        case ETIMEDOUT: return "no answer from " + url.address() + " within " + std::to_string(timeout.count()) + " ms";
        case ENETUNREACH:
        case EHOSTUNREACH: return url.address() + " is unreachable";
        case ECONNRESET: return "connection reset by " + url.address();
        default: return std::string(std::strerror(error)) + " (" + url.address() + ")";
    }
}

void SetOption(int fd, int level, int name, int value) { ::setsockopt(fd, level, name, &value, sizeof value); }

// Without delay, small frames leave at once. The keep-alive tunings and the user timeout are set
// only where the platform defines them.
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
    // EINTR retries with the time still left before the deadline. A poll that runs out becomes
    // ETIMEDOUT. Otherwise SO_ERROR holds the connect's own result, which is 0 on success.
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
    // The deadline is shared by all addresses, and an address is tried only while time is left.
    // error starts as ETIMEDOUT so that running out before any attempt is described as a timeout.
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
    // The loop ends at the first address that connects. A failed socket is closed before the next
    // address is tried.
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
    // Leading line ends are skipped. The text stops at the first line end after some text, at any
    // unprintable byte, or at 120 characters. For example, "\r\nBusy\r\n" gives "Busy".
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

// Bytes are read most significant first, so {0x00, 0x00, 0x25, 0x80} gives 9600.
std::uint32_t BigEndian(const telnet::Bytes& b) {
    std::uint32_t v = 0;
    for (std::uint8_t x : b) v = (v << 8) | x;
    return v;
}

}  // namespace

// Any failure to connect is reported as Other, with the reason left in detail. A successful test
// connection is closed at once.
PortState NetworkSerialPort::probe(const PortUrl& url, std::chrono::milliseconds timeout, std::string* detail) {
    std::string why;
    const int fd = Connect(url, timeout, &why);
    if (detail) *detail = why;
    if (fd < 0) return PortState::Other;
    ::close(fd);
    return PortState::Free;
}

std::unique_ptr<NetworkSerialPort> NetworkSerialPort::open(const PortUrl& url, int baud,
                                                           std::chrono::milliseconds timeout, PortState* why,
                                                           std::string* detail) {
    // open's own deadline bounds the line negotiation, so connect plus negotiation stays within
    // about one timeout.
    const auto deadline = Clock::now() + timeout;
    std::string reason;
    auto fail = [&]() -> std::unique_ptr<NetworkSerialPort> {
        if (why) *why = PortState::Other;
        if (detail) *detail = reason;
        return nullptr;
    };
    // A baud of zero or less is refused before connecting; write divides by it.
    if (baud <= 0) {
        reason = "the line settings were refused";
        return fail();
    }
    const int fd = Connect(url, timeout, &reason);
    if (fd < 0) return fail();
    // The port now owns fd, so a failed negotiation closes the socket through its destructor.
    std::unique_ptr<NetworkSerialPort> port(new NetworkSerialPort(fd, url, baud));
    if (port->telnet_ && !port->negotiateLine(deadline, &reason)) return fail();
    if (why) *why = PortState::Free;
    if (detail) detail->clear();
    return port;
}

NetworkSerialPort::NetworkSerialPort(int fd, PortUrl url, int baud)
    : fd_(fd),
      url_(std::move(url)),
      baud_(baud),
      telnet_(url_.kind == PortUrl::Kind::Rfc2217 ? std::make_unique<telnet::Session>() : nullptr) {}

// close() of a socket never waits: the kernel sends what is left, or gives
// up, on its own.
NetworkSerialPort::~NetworkSerialPort() { ::close(fd_); }

// The Telnet opening and the settings requests go out in one send. The loop then checks for a
// refusal before each wait and pulls replies until all five settings are answered. It fails on a
// refusal, a timeout, a poll error or a closed connection.
bool NetworkSerialPort::negotiateLine(Clock::time_point deadline, std::string* detail) {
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
    while (!allAnswered()) {
        if (telnet_->comPortDeclined()) {
            *detail = url_.address() + " does not take line settings (RFC 2217 declined)";
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, PollMilliseconds(deadline - Clock::now()));
        if (r < 0 && errno == EINTR) continue;
        // A poll error and a timeout both end up reported as no answer.
        if (r <= 0) {
            *detail = "no RFC 2217 answer from " + url_.address();
            return false;
        }
        if (!pull()) {
            // After a close, received_ may still hold the words the server sent before hanging up.
            const std::string said = ServerText(received_);
            *detail = "connection closed by " + url_.address() + (said.empty() ? " while setting the line" : ": " + said);
            return false;
        }
    }
    // The loop ended only once every reply, this one included, had arrived. A server that set any
    // other rate fails the open.
    const std::uint32_t rate = BigEndian(*telnet_->reply(telnet::ComPort::SetBaudRate));
    if (rate != static_cast<std::uint32_t>(baud_)) {
        *detail = url_.address() + " set " + std::to_string(rate) + " baud instead of " + std::to_string(baud_);
        return false;
    }
    return true;
}

bool NetworkSerialPort::sendAll(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
    // The lock keeps a Telnet answer sent from pull from landing in the middle of a write's bytes.
    std::lock_guard lock(sendLock_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Only a hard error marks the port gone. Running out of time returns false and leaves the
        // port usable.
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

// SIOCOUTQ gives the bytes still waiting for acknowledgement. An ioctl failure or an empty queue
// counts as done; otherwise it checks every 1 ms until the deadline. Without SIOCOUTQ only a
// hang-up is checked.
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
    const auto start = Clock::now();
    const auto deadline = start + timeout;
    const bool sent = telnet_ ? sendAll(telnet::EscapeIac(bytes), deadline) : sendAll(bytes, deadline);
    if (!sent || !awaitAcknowledged(deadline)) return false;
    // Ten bit times a byte (start, 8 data, stop) on the server's line.
    const auto onTheLine = std::chrono::microseconds(10'000'000LL * static_cast<long long>(bytes.size()) / baud_);
    std::this_thread::sleep_until(std::min(start + onTheLine, deadline));
    return true;
}

// Reads in 4096-byte chunks until the socket has nothing left (EAGAIN), which returns true. A recv
// of 0 or a hard error returns false.
bool NetworkSerialPort::pull() {
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) {
            const std::span<const std::uint8_t> got(chunk.data(), static_cast<std::size_t>(n));
            if (!telnet_) {
                received_.insert(received_.end(), got.begin(), got.end());
                continue;
            }
            telnet::Bytes answer;
            telnet_->take(got, &received_, &answer);
            // Telnet answers get 1 s to go out, whatever deadline the caller has.
            if (!answer.empty()) sendAll(answer, Clock::now() + kAnswerSendTime);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        markGone();  // 0: the server closed the connection; else it failed
        return false;
    }
}

bool NetworkSerialPort::hungUp() {
    if (gone()) return true;
    // No events are asked for apart from POLLRDHUP on Linux. Hang-up, error and invalid-descriptor
    // results are reported regardless, and any of them marks the port gone.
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
    pull();
    const std::size_t waiting = received_.size() - receivedFront_;
    // The count is capped at 1,048,576 so it fits an int. -1 is returned only when nothing is
    // buffered and the port is gone.
    if (waiting > 0) return static_cast<int>(std::min<std::size_t>(waiting, 1 << 20));
    return gone() ? -1 : 0;
}

int NetworkSerialPort::read(std::span<std::uint8_t> buffer) {
    pull();
    const std::size_t waiting = received_.size() - receivedFront_;
    if (waiting == 0) return gone() ? -1 : 0;
    const std::size_t n = std::min(waiting, buffer.size());
    std::memcpy(buffer.data(), received_.data() + receivedFront_, n);
    receivedFront_ += n;
    // Once everything is consumed the buffer is emptied and the front reset, so received_ does not
    // keep growing.
    if (receivedFront_ == received_.size()) {
        received_.clear();
        receivedFront_ = 0;
    }
    return static_cast<int>(n);
}

// Buffered data answers at once. Otherwise it polls until the deadline and pulls after each
// readable event, looping again until data, a close or a timeout.
bool NetworkSerialPort::waitReadable(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (received_.size() > receivedFront_) return true;
        if (gone()) return false;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, PollMilliseconds(deadline - Clock::now()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        // Readable may be Telnet commands only, or the end of the connection.
        pull();
    }
}

// Pulling first means bytes already waiting in the socket are thrown away too.
void NetworkSerialPort::purgeInput() {
    pull();
    received_.clear();
    receivedFront_ = 0;
}

bool NetworkSerialPort::stillPresent() { return !hungUp(); }

}  // namespace velotune::link
