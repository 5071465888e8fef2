// Other programs' claims on a port: lock files and open descriptors, on a
// real pseudo-terminal with a lock folder of the test's own.
#include "ports/PortHolders.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ports/PosixSerialPort.h"
#include "support/Pty.h"
#include "support/TempFolderTest.h"

namespace velotune::ports {
namespace {

namespace fs = std::filesystem;

class PortHolders : public velotune::testing::TempFolderTest {
protected:
    // The pty is checked before the base SetUp runs. The lock folder is the test's own temporary
    // folder, and lockFile is the name LockFileName gives for this slave inside it.
    void SetUp() override {
        ASSERT_FALSE(pty_.slavePath().empty());
        slave = pty_.slavePath();
        velotune::testing::TempFolderTest::SetUp();
        if (HasFatalFailure()) return;
        lockDir = dir;
        places.lockDirs = {lockDir};
        lockFile = lockDir + "/" + LockFileName(slave);
    }
    // The holding child is killed and reaped before the pty master closes, so no process outlives
    // the test with the slave open.
    void TearDown() override {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        pty_.closeMaster();
        velotune::testing::TempFolderTest::TearDown();
    }
    // Replaces the whole lock file with exactly the given content.
    void writeLock(const std::string& content) { std::ofstream(lockFile) << content; }
    // Detail is empty when the probe succeeds and holds the probe's text otherwise. The state
    // comes from ScanStateOf.
    PortState probe(std::string* detail) {
        const PortResult<> found = PosixSerialPort::probe(slave, places);
        *detail = found ? std::string() : found.text();
        return ScanStateOf(found);
    }

    // A child process that keeps the slave open until the test ends.
    pid_t holdInChild() {
        // The pipe is a handshake: the child opens the slave, writes 'y' or 'n', and then pauses
        // until it is killed. The parent blocks on read until that byte arrives, so the slave is
        // open before the test goes on. On a failed pipe or open the result is -1.
        int ready[2];
        if (::pipe(ready) != 0) return -1;
        child_ = ::fork();
        if (child_ == 0) {
            const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
            const char ok = fd >= 0 ? 'y' : 'n';
            [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
            for (;;) ::pause();
        }
        char ok = 'n';
        [[maybe_unused]] const ssize_t n = ::read(ready[0], &ok, 1);
        ::close(ready[0]);
        ::close(ready[1]);
        return ok == 'y' ? child_ : -1;
    }

    std::string slave;
    std::string lockDir;
    std::string lockFile;
    HolderPlaces places;

private:
    velotune::testing::Pty pty_;
    pid_t child_ = -1;
};

// As both examples show, the name is LCK.. followed by the path after /dev/, with any further
// slash turned into an underscore.
TEST(PortHolderNames, LockFilesAreNamedAfterTheDevice) {
    EXPECT_EQ(LockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(LockFileName("/dev/pts/3"), "LCK..pts_3");
    EXPECT_EQ(DescribeHolder({1234, "minicom"}), "in use by minicom (PID 1234)");
    EXPECT_EQ(DescribeHolder({77, ""}), "in use by another program (PID 77)");
}

TEST_F(PortHolders, ALockFileCountsOnlyWhileItsProcessHoldsTheDevice) {
    const pid_t holder = holdInChild();
    ASSERT_GT(holder, 0);
    const std::string holderPid = std::to_string(holder);
    // Alive while we run, but without the device open: a PID reused after the
    // lock's owner was killed.
    const std::string unrelatedPid = std::to_string(::getppid());
    struct Case {
        std::string content;
        std::optional<int> owner;
    };
    // A lock counts only when it names a live process that has the device open. It may be padded
    // with spaces and a newline or be a bare PID. The parent process is alive but does not hold
    // the device, and our own PID, a dead PID and unparseable text all give no owner.
    const std::vector<Case> cases{
        {"      " + holderPid + "\n", holder},  // ten-column ASCII
        {holderPid, holder},
        {"      " + unrelatedPid + "\n", std::nullopt},
        {"999999999\n", std::nullopt},               // no such process
        {std::to_string(::getpid()) + "\n", std::nullopt},  // our own never counts
        {"garbage\n", std::nullopt},
    };
    for (const Case& c : cases) {
        writeLock(c.content);
        const auto owner = LockFileHolder(slave, places);
        ASSERT_EQ(owner.has_value(), c.owner.has_value()) << c.content;
        if (owner) {
            EXPECT_EQ(owner->pid, *c.owner) << c.content;
        }
    }
}

TEST_F(PortHolders, AStaleLockFromAReusedPidIsReplacedByOurs) {
    // Names a live process that does not hold the device, so the lock is stale. Probe reports
    // Free, and open rewrites the file with our PID.
    writeLock(std::to_string(::getppid()) + "\n");
    std::string detail;
    EXPECT_EQ(probe(&detail), PortState::Free) << detail;
    auto port = PosixSerialPort::open(slave, 9600, PortOpenOptions{places, {}});
    ASSERT_TRUE(port) << port.text();
    std::ifstream in(lockFile);
    int pid = 0;
    in >> pid;
    EXPECT_EQ(pid, ::getpid());
}

TEST_F(PortHolders, AnotherProcessWithTheDeviceOpenHoldsIt) {
    const pid_t holder = holdInChild();
    ASSERT_GT(holder, 0);
    std::string detail;
    EXPECT_EQ(probe(&detail), PortState::InUse);
    EXPECT_NE(detail.find("(PID " + std::to_string(holder) + ")"), std::string::npos) << detail;
    writeLock(std::to_string(holder));  // its lock file says the same, and open() refuses
    const auto refused = PosixSerialPort::open(slave, 9600, PortOpenOptions{places, {}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.fault(), PortFault::InUse);
    detail = refused.text();
    EXPECT_NE(detail.find("(PID " + std::to_string(holder) + ")"), std::string::npos) << detail;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Once the holder is killed and reaped, the port reads Free with no detail.
    EXPECT_EQ(probe(&detail), PortState::Free);
    EXPECT_EQ(detail, "");
}

TEST_F(PortHolders, WhileWeHoldThePortOurLockFileSaysSo) {
    writeLock("999999999\n");  // a stale one is taken over
    {
        auto port = PosixSerialPort::open(slave, 9600, PortOpenOptions{places, {}});
        ASSERT_TRUE(port);
        std::ifstream in(lockFile);
        int pid = 0;
        in >> pid;
        EXPECT_EQ(pid, ::getpid());
    }
    // Leaving the scope closes the port, and the lock file it wrote is removed.
    EXPECT_FALSE(fs::exists(lockFile));
    // An unwritable lock folder only means no lock file.
    places.lockDirs = {lockDir + "/missing"};
    EXPECT_TRUE(PosixSerialPort::open(slave, 9600, PortOpenOptions{places, {}}));
}

}  // namespace
}  // namespace velotune::ports
