#include "ports/PosixSerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "ports/NetworkSerialPort.h"
#include "ports/PortUrl.h"
#include "ports/RawLine.h"

namespace velotune::ports {

namespace {

using Clock = std::chrono::steady_clock;

std::optional<speed_t> SpeedOfBaud(int baud) {
    switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return std::nullopt;
    }
}

int PollMilliseconds(Clock::duration remaining) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return ms <= 0 ? 0 : static_cast<int>(ms);
}

constexpr short kDeadEvents = POLLHUP | POLLERR | POLLNVAL;

// The device behind a path (a link such as the simulator's resolved), as
// lock files and /proc name it.
std::string DevicePath(const std::string& path) {
    std::error_code ec;
    const auto real = std::filesystem::canonical(path, ec);
    return ec ? path : real.string();
}

// Opens and locks a port and makes sure no other program has claimed it; the
// shared first half of probe and open. On failure returns -1 with *error set
// and, for a port in use or an unusual failure, *detail.
int OpenClaimed(const std::string& path, const HolderPlaces& places, int* error, std::string* detail) {
    auto fail = [&](int fd, int e) {
        if (fd >= 0) ::close(fd);
        *error = e;
        if (PortStateOfErrno(e) == PortState::Other) *detail = DescribeOpenError(e);
        return -1;
    };
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(-1, errno);
    if (!::isatty(fd)) return fail(fd, ENOTTY);
    // flock, unlike TIOCEXCL, also keeps out a second program running as root.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const int lockError = errno;
    if (!locked && PortStateOfErrno(lockError) != PortState::InUse) return fail(fd, lockError);
    // Programs that do not flock claim a port by a lock file or by simply
    // having it open.
    const auto holder = FindPortHolder(DevicePath(path), places);
    if (!locked || holder) {
        fail(fd, locked ? EBUSY : lockError);
        *detail = holder ? DescribeHolder(*holder) : std::string();
        return -1;
    }
    return fd;
}

// TIOCOUTQ: what the driver has yet to send.
class TtyOutputQueue final : public OutputQueue {
public:
    explicit TtyOutputQueue(int fd) : fd_(fd) {}
    int unsent() override {
        int count = 0;
        return ::ioctl(fd_, TIOCOUTQ, &count) == 0 ? count : -1;
    }
    void discard() override { ::tcflush(fd_, TCOFLUSH); }

private:
    int fd_;
};

// Raw 8N1 at `speed`.
bool ConfigureLine(int fd, speed_t speed) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;
    ApplyRawLine(t);
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return false;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
    // tcsetattr succeeds when any one change took: check that the rate and frame did.
    termios now{};
    if (::tcgetattr(fd, &now) != 0) return false;
    return ::cfgetospeed(&now) == speed && (now.c_cflag & CSIZE) == CS8 && (now.c_cflag & PARENB) == 0;
}

}  // namespace

PortState PortStateOfErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR: return PortState::Absent;
        case EBUSY:
        case EWOULDBLOCK: return PortState::InUse;
        case EACCES:
        case EPERM: return PortState::NoPermission;
        default: return PortState::Other;
    }
}

std::string DescribeOpenError(int error) {
    switch (error) {
        case ENOTTY: return "not a terminal device";
        case EIO: return "input/output error (the adapter does not respond)";
        case ENXIO: return "no device behind it (unplugged?)";
        case ENODEV: return "no such device";
        case EINVAL: return "the line settings were refused";
        default: return std::strerror(error);
    }
}

PortState PosixSerialPort::probe(const std::string& path, int* error, std::string* detail,
                                 const HolderPlaces& places) {
    int err = 0;
    std::string why;
    const int fd = OpenClaimed(path, places, &err, &why);
    if (error) *error = err;
    if (detail) *detail = why;
    if (fd < 0) return PortStateOfErrno(err);
    ::close(fd);
    return PortState::Free;
}

std::unique_ptr<PosixSerialPort> PosixSerialPort::open(const std::string& path, int baud, PortState* why,
                                                       int* error, std::string* detail,
                                                       const PortOpenOptions& options) {
    int err = 0;
    std::string reason;
    auto fail = [&](int e) -> std::unique_ptr<PosixSerialPort> {
        if (why) *why = PortStateOfErrno(e);
        if (error) *error = e;
        if (detail) *detail = reason.empty() && PortStateOfErrno(e) == PortState::Other ? DescribeOpenError(e) : reason;
        return nullptr;
    };
    const auto speed = SpeedOfBaud(baud);
    if (!speed) return fail(EINVAL);

    const int fd = OpenClaimed(path, options.places, &err, &reason);
    if (fd < 0) return fail(err);
    auto closeAndFail = [&](int e) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return fail(e);
    };
    if (::ioctl(fd, TIOCEXCL) != 0) return closeAndFail(errno);
    errno = 0;
    if (!ConfigureLine(fd, *speed)) return closeAndFail(errno != 0 ? errno : EINVAL);
    ::tcflush(fd, TCIOFLUSH);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return closeAndFail(errno);
    if (why) *why = PortState::Free;
    if (error) *error = 0;
    if (detail) detail->clear();
    auto queue = options.outputQueue ? options.outputQueue(fd) : std::make_unique<TtyOutputQueue>(fd);
    auto lock = PortLockFile::create(DevicePath(path), options.places);
    return std::unique_ptr<PosixSerialPort>(new PosixSerialPort(fd, path, st.st_dev, st.st_ino, st.st_rdev,
                                                                std::move(queue), std::move(lock)));
}

PosixSerialPort::PosixSerialPort(int fd, std::string path, dev_t device, ino_t inode, dev_t rdev,
                                 std::unique_ptr<OutputQueue> queue, std::unique_ptr<PortLockFile> lock)
    : fd_(fd),
      path_(std::move(path)),
      device_(device),
      inode_(inode),
      rdev_(rdev),
      queue_(std::move(queue)),
      lock_(std::move(lock)) {}

PosixSerialPort::~PosixSerialPort() {
    // Unsent bytes would make close() wait for the driver's closing time
    // (30 s by default) on a line that does not move.
    queue_->discard();
    // The exclusive flag lives on the tty, not on our descriptor: clear it, or
    // it outlasts us wherever another descriptor keeps the tty open.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
}

bool PosixSerialPort::hungUp() {
    if (gone()) return true;
    pollfd p{fd_, 0, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & kDeadEvents) != 0) {
        markGone();
        return true;
    }
    return false;
}

bool PosixSerialPort::write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
    if (gone()) return false;
    const auto deadline = Clock::now() + timeout;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno == EIO || errno == ENXIO || errno == ENODEV) markGone();
            return false;
        }
        // The driver's queue is full: wait for room, but not past the deadline.
        const int wait = PollMilliseconds(deadline - Clock::now());
        if (wait == 0) return false;
        pollfd p{fd_, POLLOUT, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno != EINTR) return false;
        if (r > 0 && (p.revents & kDeadEvents) != 0) {
            markGone();
            return false;
        }
    }
    return awaitSent(deadline);
}

bool PosixSerialPort::awaitSent(Clock::time_point deadline) {
    using namespace std::chrono_literals;
    for (;;) {
        const int left = queue_->unsent();
        if (left <= 0) return true;  // sent, or the driver cannot tell
        if (hungUp()) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        // About a millisecond per byte at 9600 baud; look again every few.
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, 2ms));
    }
}

int PosixSerialPort::queued() {
    if (hungUp()) return -1;
    int count = 0;
    if (::ioctl(fd_, FIONREAD, &count) != 0) {
        markGone();
        return -1;
    }
    return count;
}

int PosixSerialPort::read(std::span<std::uint8_t> buffer) {
    if (hungUp()) return -1;
    if (buffer.empty()) return 0;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<int>(n);  // 0: nothing waits (VMIN = 0)
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        markGone();
        return -1;
    }
}

bool PosixSerialPort::waitReadable(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (gone()) return false;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, PollMilliseconds(deadline - Clock::now()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        if ((p.revents & kDeadEvents) != 0) {
            markGone();
            return false;
        }
        return (p.revents & POLLIN) != 0;
    }
}

void PosixSerialPort::purgeInput() {
    if (!gone()) ::tcflush(fd_, TCIFLUSH);
}

bool PosixSerialPort::stillPresent() {
    if (hungUp()) return false;
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_ || st.st_rdev != rdev_) {
        markGone();
        return false;
    }
    return true;
}

bool PosixPortSystem::isNetworkPort(int n) const { return LooksLikePortUrl(map_.pathOf(n)); }

PortState PosixPortSystem::probe(int n, std::string* detail) {
    const std::string path = map_.pathOf(n);
    if (detail) detail->clear();
    if (path.empty()) return PortState::Absent;
    if (LooksLikePortUrl(path)) {
        std::string error;
        const auto url = ParsePortUrl(path, &error);
        if (!url) {
            if (detail) *detail = error;
            return PortState::Other;
        }
        return NetworkSerialPort::probe(*url, connectTime_, detail);
    }
    return PosixSerialPort::probe(path, nullptr, detail, places_);
}

std::unique_ptr<SerialPort> PosixPortSystem::open(int n, int baud, PortState* why, std::string* detail) {
    const std::string path = map_.pathOf(n);
    if (detail) detail->clear();
    if (path.empty()) {
        if (why) *why = PortState::Absent;
        return nullptr;
    }
    if (LooksLikePortUrl(path)) {
        std::string error;
        const auto url = ParsePortUrl(path, &error);
        if (!url) {
            if (why) *why = PortState::Other;
            if (detail) *detail = error;
            return nullptr;
        }
        return NetworkSerialPort::open(*url, baud, connectTime_, why, detail);
    }
    PortOpenOptions options;
    options.places = places_;
    return PosixSerialPort::open(path, baud, why, nullptr, detail, options);
}

}  // namespace velotune::ports
