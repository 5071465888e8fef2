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

// A failed open() or flock(): its fault and, where the fault alone does not
// say it, the reason in words.
PortError FailureOfErrno(int e) {
    const PortFault fault = FaultOfErrno(e);
    return {fault, fault == PortFault::OpenFailed ? DescribeOpenError(e) : std::string(), e};
}

// Opens and locks a port and makes sure no other program has claimed it; the
// shared first half of probe and open. The descriptor, or why there is none.
PortResult<int> OpenClaimed(const std::string& path, const HolderPlaces& places) {
    auto fail = [](int fd, int e) -> PortResult<int> {
        if (fd >= 0) ::close(fd);
        return FailureOfErrno(e);
    };
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(-1, errno);
    if (!::isatty(fd)) return fail(fd, ENOTTY);
    // flock, unlike TIOCEXCL, also keeps out a second program running as root.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const int lockError = errno;
    if (!locked && FaultOfErrno(lockError) != PortFault::InUse) return fail(fd, lockError);
    // Programs that do not flock claim a port by a lock file or by simply
    // having it open.
    const auto holder = FindPortHolder(DevicePath(path), places);
    if (!locked || holder) {
        ::close(fd);
        return PortError{PortFault::InUse, holder ? DescribeHolder(*holder) : std::string(),
                         locked ? EBUSY : lockError};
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

PortFault FaultOfErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return PortFault::Absent;
    case EBUSY:
    case EWOULDBLOCK: return PortFault::InUse;
    case EACCES:
    case EPERM: return PortFault::NoPermission;
    default: return PortFault::OpenFailed;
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

PortResult<> PosixSerialPort::probe(const std::string& path, const HolderPlaces& places) {
    const PortResult<int> fd = OpenClaimed(path, places);
    if (!fd) return fd.error();
    ::close(*fd);
    return {};
}

PortResult<std::unique_ptr<PosixSerialPort>> PosixSerialPort::open(const std::string& path, int baud,
                                                                   const PortOpenOptions& options) {
    const auto speed = SpeedOfBaud(baud);
    if (!speed) return FailureOfErrno(EINVAL);

    const PortResult<int> claimed = OpenClaimed(path, options.places);
    if (!claimed) return claimed.error();
    const int fd = *claimed;
    auto closeAndFail = [&](int e) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return FailureOfErrno(e);
    };
    if (::ioctl(fd, TIOCEXCL) != 0) return closeAndFail(errno);
    errno = 0;
    if (!ConfigureLine(fd, *speed)) return closeAndFail(errno != 0 ? errno : EINVAL);
    ::tcflush(fd, TCIOFLUSH);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return closeAndFail(errno);
    auto queue = options.outputQueue ? options.outputQueue(fd) : std::make_unique<TtyOutputQueue>(fd);
    auto lock = PortLockFile::create(DevicePath(path), options.places);
    return std::unique_ptr<PosixSerialPort>(
        new PosixSerialPort(fd, path, st.st_dev, st.st_ino, st.st_rdev, std::move(queue), std::move(lock)));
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
    if (::stat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_ ||
        st.st_rdev != rdev_) {
        markGone();
        return false;
    }
    return true;
}

}  // namespace velotune::ports
