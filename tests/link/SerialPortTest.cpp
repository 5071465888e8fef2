// The POSIX serial layer on real pseudo-terminals.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/PosixSerialPort.h"
#include "support/TestHolderPlaces.h"
#include "link/Pty.h"

namespace velotune::link {
namespace {

using namespace std::chrono_literals;
using velotune::link::testing::Pty;

// Waits until the slave's input queue holds `count` bytes (the pty moves them asynchronously).
bool WaitQueued(SerialPort& port, int count) {
    // Polls every 1 ms for at most 2 s; returning false on timeout lets callers fail with ASSERT
    // instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (port.queued() >= count) return true;
        ::usleep(1000);
    }
    return false;
}

// A fresh directory under the system temp path: mkdtemp fills in the XXXXXX of the pattern in
// place, and the destructor removes the whole tree with an error_code so a failed removal does not
// throw.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velotune-serial-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

TEST(SerialPortOpen, ConfiguresRawNineSixHundredEightNOneNonBlocking) {
    Pty pty;
    ASSERT_FALSE(pty.slavePath().empty());
    {
        // A previous user left hardware flow control on; the pty keeps it.
        const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        t.c_cflag |= CRTSCTS;
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
        ::close(fd);
    }
    PortState why = PortState::Other;
    // open must reset every setting itself: the checks below, read through a second descriptor,
    // expect 9600 baud each way, 8 data bits, no parity, one stop bit, no RTS/CTS, no canonical
    // input, echo or signals, no XON/XOFF or CR translation and no output processing.
    auto port = PosixSerialPort::open(pty.slavePath(), 9600, &why, nullptr, nullptr, testing::TestOpenOptions());
    ASSERT_TRUE(port);
    EXPECT_EQ(why, PortState::Free);

    // Look at the line through a second descriptor of the same tty.
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);  // root passes TIOCEXCL
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(::cfgetospeed(&t), B9600);
    EXPECT_EQ(::cfgetispeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

// The first open holds the port exclusively: a second open fails with InUse and a probe agrees;
// releasing the first through reset makes the port Free and openable again.
TEST(SerialPortOpen, IsExclusiveUntilClosed) {
    Pty pty;
    auto first = PosixSerialPort::open(pty.slavePath(), 9600, nullptr, nullptr, nullptr, testing::TestOpenOptions());
    ASSERT_TRUE(first);

    PortState why = PortState::Free;
    EXPECT_FALSE(PosixSerialPort::open(pty.slavePath(), 9600, &why, nullptr, nullptr, testing::TestOpenOptions()));
    EXPECT_EQ(why, PortState::InUse);
    EXPECT_EQ(PosixSerialPort::probe(pty.slavePath(), nullptr, nullptr, testing::TestHolderPlaces()), PortState::InUse);

    first.reset();
    EXPECT_EQ(PosixSerialPort::probe(pty.slavePath(), nullptr, nullptr, testing::TestHolderPlaces()), PortState::Free);
    EXPECT_TRUE(PosixSerialPort::open(pty.slavePath(), 9600, nullptr, nullptr, nullptr, testing::TestOpenOptions()));
}

TEST(SerialPortOpen, RefusesWhatIsNotAUsablePort) {
    Pty pty;
    TempDir dir;
    const std::string plainFile = dir.file("not-a-tty");
    std::ofstream(plainFile) << "x";

    struct Case {
        std::string path;
        int baud;
        PortState expected;
    };
    // Each case fails for its own reason and maps to its own state, and every one must also hand
    // back a nonzero errno through the error pointer.
    const std::vector<Case> cases{
        {dir.file("missing"), 9600, PortState::Absent},
        {plainFile, 9600, PortState::Other},          // not a tty
        {pty.slavePath(), 12345, PortState::Other},   // a rate the line cannot take
    };
    for (const Case& c : cases) {
        PortState why = PortState::Free;
        int error = 0;
        EXPECT_FALSE(PosixSerialPort::open(c.path, c.baud, &why, &error, nullptr, testing::TestOpenOptions())) << c.path;
        EXPECT_EQ(why, c.expected) << c.path;
        EXPECT_NE(error, 0) << c.path;
    }
    // The refused rate left the port free.
    EXPECT_EQ(PosixSerialPort::probe(pty.slavePath(), nullptr, nullptr, testing::TestHolderPlaces()), PortState::Free);
}

TEST(SerialPortOpen, ErrnoMapsToScanState) {
    const std::vector<std::pair<int, PortState>> table{
        {ENOENT, PortState::Absent},       {ENOTDIR, PortState::Absent},   {EBUSY, PortState::InUse},
        {EWOULDBLOCK, PortState::InUse},   {EACCES, PortState::NoPermission}, {EPERM, PortState::NoPermission},
        {EIO, PortState::Other},           {ENXIO, PortState::Other},      {ENOTTY, PortState::Other},
    };
    for (const auto& [error, state] : table) EXPECT_EQ(PortStateOfErrno(error), state) << error;
}

// Root opens anything, so the denial is checked in a child that gives up root.
TEST(SerialPortOpen, PermissionDeniedIsReportedAsSuch) {
    Pty pty;
    // Mode 0600 leaves the pty to its owner alone, so the unprivileged child is refused.
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // setgid comes before setuid because once root is given up the group can no longer be
        // changed; exit code 3 marks a failed drop, which the parent turns into a skip, and _exit
        // keeps the child from running the test framework's exit handlers.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        PortState why = PortState::Free;
        const bool opened = PosixSerialPort::open(pty.slavePath(), 9600, &why, nullptr, nullptr, testing::TestOpenOptions()) != nullptr;
        const PortState probed = PosixSerialPort::probe(pty.slavePath(), nullptr, nullptr, testing::TestHolderPlaces());
        ::_exit(!opened && why == PortState::NoPermission && probed == PortState::NoPermission ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SerialPortIo, WritesReadsCountsAndPurges) {
    Pty pty;
    auto port = PosixSerialPort::open(pty.slavePath(), 9600, nullptr, nullptr, nullptr, testing::TestOpenOptions());
    ASSERT_TRUE(port);

    const std::vector<std::uint8_t> handshake{0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x68};
    // The handshake bytes written to the slave arrive unchanged at the master.
    EXPECT_TRUE(port->write(handshake, 1000ms));
    EXPECT_EQ(pty.receive(handshake.size()), handshake);

    std::array<std::uint8_t, 16> buffer{};
    // With nothing sent, queued and read report 0 and waitReadable gives up after 20 ms.
    EXPECT_EQ(port->queued(), 0);
    EXPECT_EQ(port->read(buffer), 0);
    EXPECT_FALSE(port->waitReadable(20ms));

    pty.send({0xAA, 0xAF, 0x0B, 0x01, 0x05, 0x6A, 0x11, 0x13});  // XON/XOFF must pass untouched
    EXPECT_TRUE(port->waitReadable(1000ms));
    // WaitQueued is needed because the port may turn readable before all eight bytes have been
    // queued.
    ASSERT_TRUE(WaitQueued(*port, 8));
    EXPECT_EQ(port->queued(), 8);
    // Reading into a 6-byte span takes exactly 6, leaving 2 queued for the next read.
    EXPECT_EQ(port->read(std::span(buffer).first(6)), 6);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 6),
              (std::vector<std::uint8_t>{0xAA, 0xAF, 0x0B, 0x01, 0x05, 0x6A}));
    EXPECT_EQ(port->queued(), 2);
    EXPECT_EQ(port->read(buffer), 2);
    EXPECT_EQ(buffer[0], 0x11);
    EXPECT_EQ(buffer[1], 0x13);

    pty.send({1, 2, 3, 4});
    ASSERT_TRUE(WaitQueued(*port, 4));
    // purgeInput drops the 4 queued bytes without reading them, and the port still counts as
    // present.
    port->purgeInput();
    EXPECT_EQ(port->queued(), 0);
    EXPECT_EQ(port->read(buffer), 0);
    EXPECT_TRUE(port->stillPresent());
}

TEST(SerialPortIo, WriteGivesUpWhenTheLineTakesNothing) {
    Pty pty;  // the master never reads: the queue fills up
    auto port = PosixSerialPort::open(pty.slavePath(), 9600, nullptr, nullptr, nullptr, testing::TestOpenOptions());
    ASSERT_TRUE(port);
    // One MiB to a master that never reads cannot all fit in the pty's queue, so the 100 ms limit
    // must run out; the call has to return within 5 s and a full queue must not count as the
    // device being gone.
    const std::vector<std::uint8_t> block(1 << 20, 0x55);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port->write(block, 100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(port->stillPresent());
}

// A driver queue that never empties: the line is stopped (flow control, a
// dead adapter), yet every write() into the driver's buffer succeeds.
class StuckQueue final : public OutputQueue {
public:
    // The count lives in a shared_ptr the test keeps, so it can be read after the port that owns
    // this queue is destroyed.
    explicit StuckQueue(std::shared_ptr<int> discards) : discards_(std::move(discards)) {}
    // Always reports 15 bytes unsent, so a write never sees its frame leave.
    int unsent() override { return 15; }
    void discard() override { ++*discards_; }

private:
    std::shared_ptr<int> discards_;
};

TEST(SerialPortIo, AFrameCountsOnlyOnceItHasLeftAndCloseDiscardsTheRest) {
    Pty pty;
    auto discards = std::make_shared<int>(0);
    PortOpenOptions options = testing::TestOpenOptions();
    // The factory ignores its argument and gives the port a StuckQueue sharing the test's counter.
    options.outputQueue = [discards](int) { return std::make_unique<StuckQueue>(discards); };
    auto port = PosixSerialPort::open(pty.slavePath(), 9600, nullptr, nullptr, nullptr, options);
    ASSERT_TRUE(port);
    const std::vector<std::uint8_t> frame{0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x68};
    const auto start = std::chrono::steady_clock::now();
    // The bytes go into the driver, yet write returns false only after the full 100 ms because the
    // queue never drains; nothing is discarded until the port is destroyed, which discards once.
    EXPECT_FALSE(port->write(frame, 100ms));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 100ms);
    EXPECT_LT(took, 2s);
    EXPECT_TRUE(port->stillPresent());
    EXPECT_EQ(*discards, 0);
    port.reset();
    EXPECT_EQ(*discards, 1);
}

TEST(SerialPortVanish, HangUpIsSeenByEveryCall) {
    Pty pty;
    auto port = PosixSerialPort::open(pty.slavePath(), 9600, nullptr, nullptr, nullptr, testing::TestOpenOptions());
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->stillPresent());
    // Closing the master hangs the line up; from then on every call reports the loss: stillPresent
    // false, -1 from queued and read, false from waitReadable and write.
    pty.closeMaster();

    EXPECT_FALSE(port->stillPresent());
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(port->queued(), -1);
    EXPECT_EQ(port->read(buffer), -1);
    EXPECT_FALSE(port->waitReadable(10ms));
    const std::vector<std::uint8_t> frame{0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x68};
    EXPECT_FALSE(port->write(frame, 100ms));
}

// Opened through a link, as the simulated processor exposes itself; the link
// going away or pointing at another device means the device has gone.
TEST(SerialPortVanish, NodeRemovedOrReplacedIsSeen) {
    TempDir dir;
    Pty first;
    Pty second;
    const std::string link = dir.file("ttyLink");
    // Pass 0 only removes the link; pass 1 removes it and points a new link at the second pty.
    // Either way the port opened through the old link must report itself gone.
    for (int replaced = 0; replaced < 2; ++replaced) {
        // remove returns false rather than throwing when the path does not exist, so the first
        // pass starts clean.
        std::filesystem::remove(link);
        std::filesystem::create_symlink(first.slavePath(), link);
        auto port = PosixSerialPort::open(link, 9600, nullptr, nullptr, nullptr, testing::TestOpenOptions());
        ASSERT_TRUE(port);
        EXPECT_TRUE(port->stillPresent());
        std::filesystem::remove(link);
        if (replaced) std::filesystem::create_symlink(second.slavePath(), link);
        EXPECT_FALSE(port->stillPresent()) << "replaced " << replaced;
        std::array<std::uint8_t, 4> buffer{};
        EXPECT_EQ(port->queued(), -1);
        EXPECT_EQ(port->read(buffer), -1);
    }
}

TEST(SerialPortSystem, OpensAndProbesByNumber) {
    Pty pty;
    PortMap map;
    // Port 3 maps to the pty and 7 to a path that does not exist; 4 and 5 have no mapping.
    ASSERT_TRUE(map.add(3, pty.slavePath()));
    ASSERT_TRUE(map.add(7, "/nonexistent/ttyX"));
    PosixPortSystem ports(std::move(map), testing::TestHolderPlaces());

    // numbers lists every mapped number, whether or not its device exists.
    EXPECT_EQ(ports.numbers(), (std::vector<int>{3, 7}));
    EXPECT_EQ(ports.pathOf(3), pty.slavePath());
    EXPECT_EQ(ports.pathOf(4), "");
    EXPECT_EQ(ports.probe(3), PortState::Free);
    // An unmapped number and a mapped but missing path both probe as Absent.
    EXPECT_EQ(ports.probe(4), PortState::Absent);
    EXPECT_EQ(ports.probe(7), PortState::Absent);

    PortState why = PortState::Other;
    auto port = ports.open(3, 9600, &why);
    ASSERT_TRUE(port);
    EXPECT_EQ(ports.probe(3), PortState::InUse);  // the program's own open port reads 5
    // Opening the unmapped number 5 fails and reports Absent.
    EXPECT_FALSE(ports.open(5, 9600, &why));
    EXPECT_EQ(why, PortState::Absent);
}

}  // namespace
}  // namespace velotune::link
