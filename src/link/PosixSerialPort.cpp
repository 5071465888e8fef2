/*
 * Opens a local tty as a SerialPort and serves its I/O. OpenLocked is the step shared by probe and
 * open: a non-blocking open, a tty check, then an exclusive non-blocking flock. Probe closes again
 * at once. Open also sets TIOCEXCL, makes the line raw 8N1 at the rate, flushes both queues and
 * records the node's identity from fstat. Each I/O method checks the gone flag first and sets it
 * on a hangup event or a fatal errno. stillPresent also compares the path's current stat with the
 * recorded identity. PosixPortSystem resolves COM numbers to paths through its PortMap.
 */
#include "link/PosixSerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "link/RawLine.h"

namespace velotune::link {

namespace {

using Clock = std::chrono::steady_clock;

// Only these rates are accepted; any other makes open fail with EINVAL, which PortStateOfErrno
// reports as Other.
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
    // Rounding up keeps 0.3 ms left from becoming a zero-wait poll; a deadline already past gives
    // 0, which callers treat as timed out.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return ms <= 0 ? 0 : static_cast<int>(ms);
}

constexpr short kDeadEvents = POLLHUP | POLLERR | POLLNVAL;

// Opens and locks a port; the shared first half of probe and open.
int OpenLocked(const std::string& path, int* error) {
    // O_NONBLOCK lets the open return at once instead of waiting on the tty's modem lines, and
    // O_NOCTTY keeps the tty from becoming this process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (!::isatty(fd)) {
        *error = ENOTTY;
        ::close(fd);
        return -1;
    }
    // flock, unlike TIOCEXCL, also keeps out a second program running as root.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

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
        // EWOULDBLOCK is what the non-blocking flock gives when another descriptor holds the lock.
        case EWOULDBLOCK: return PortState::InUse;
        case EACCES:
        case EPERM: return PortState::NoPermission;
        default: return PortState::Other;
    }
}

PortState PosixSerialPort::probe(const std::string& path, int* error) {
    int err = 0;
    const int fd = OpenLocked(path, &err);
    if (error) *error = err;
    if (fd < 0) return PortStateOfErrno(err);
    ::close(fd);
    return PortState::Free;
}

std::unique_ptr<PosixSerialPort> PosixSerialPort::open(const std::string& path, int baud, PortState* why,
                                                       int* error) {
    int err = 0;
    auto fail = [&](int e) -> std::unique_ptr<PosixSerialPort> {
        if (why) *why = PortStateOfErrno(e);
        if (error) *error = e;
        return nullptr;
    };
    const auto speed = SpeedOfBaud(baud);
    // The rate is checked before any device is touched, so an unsupported baud leaves the port
    // untouched.
    if (!speed) return fail(EINVAL);

    const int fd = OpenLocked(path, &err);
    if (fd < 0) return fail(err);
    auto closeAndFail = [&](int e) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return fail(e);
    };
    if (::ioctl(fd, TIOCEXCL) != 0) return closeAndFail(errno);
    // ConfigureLine can fail on its read-back check without any call setting errno; clearing errno
    // first turns that case into EINVAL rather than a stale code.
    errno = 0;
    if (!ConfigureLine(fd, *speed)) return closeAndFail(errno != 0 ? errno : EINVAL);
    ::tcflush(fd, TCIOFLUSH);
    struct stat st {};
    // Device, inode and rdev are kept so stillPresent can notice the path now naming another node.
    if (::fstat(fd, &st) != 0) return closeAndFail(errno);
    if (why) *why = PortState::Free;
    if (error) *error = 0;
    return std::unique_ptr<PosixSerialPort>(new PosixSerialPort(fd, path, st.st_dev, st.st_ino, st.st_rdev));
}

PosixSerialPort::PosixSerialPort(int fd, std::string path, dev_t device, ino_t inode, dev_t rdev)
    : fd_(fd), path_(std::move(path)), device_(device), inode_(inode), rdev_(rdev) {}

PosixSerialPort::~PosixSerialPort() {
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
        // EIO, ENXIO and ENODEV mean the device itself went away; any other error fails only this
        // write.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (errno == EIO || errno == ENXIO || errno == ENODEV) markGone();
            return false;
        }
        // The driver's queue is full: wait for room, but not past the deadline.
        const int wait = PollMilliseconds(deadline - Clock::now());
        // After a poll that timed out, the loop comes back here with no time left and gives up.
        if (wait == 0) return false;
        pollfd p{fd_, POLLOUT, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno != EINTR) return false;
        if (r > 0 && (p.revents & kDeadEvents) != 0) {
            markGone();
            return false;
        }
    }
    return true;
}

int PosixSerialPort::queued() {
    if (hungUp()) return -1;
    int count = 0;
    // FIONREAD counts received bytes waiting to be read, not bytes waiting to go out.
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
        // An interrupted poll is retried with the time left recomputed from the fixed deadline.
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
    // A node recreated under the same path, for example by a re-plugged adapter, differs in
    // device, inode or rdev, and counts as gone.
    if (::stat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_ || st.st_rdev != rdev_) {
        markGone();
        return false;
    }
    return true;
}

PortState PosixPortSystem::probe(int n) {
    const std::string path = map_.pathOf(n);
    // A number with no mapped path reads as Absent without touching the filesystem.
    if (path.empty()) return PortState::Absent;
    return PosixSerialPort::probe(path);
}

std::unique_ptr<SerialPort> PosixPortSystem::open(int n, int baud, PortState* why) {
    const std::string path = map_.pathOf(n);
    if (path.empty()) {
        if (why) *why = PortState::Absent;
        return nullptr;
    }
    return PosixSerialPort::open(path, baud, why);
}

}  // namespace velotune::link
