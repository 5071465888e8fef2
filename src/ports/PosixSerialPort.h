#pragma once
// The serial layer over POSIX termios (Linux first; nothing Linux-only, so a
// macOS build can use it too).
//
// A port is opened O_RDWR | O_NOCTTY | O_NONBLOCK, made exclusive with
// flock(LOCK_EX | LOCK_NB) (honoured even by root) plus TIOCEXCL (keeps
// other users' programs out), and set raw, 8N1, no flow control, at the given
// rate. The modem lines keep what the driver reports; CLOCAL is set so that a
// three-wire cable without carrier detect works.
//
// A port is in use when flock fails, when a live UUCP lock file names it, or
// when another process has it open (PortHolders.h). While open, it carries a
// lock file of ours where the lock folder is writable.
//
// A write counts only once its bytes have left the driver's output queue;
// closing throws away whatever has not, so that close() never waits out the
// driver's closing time.
//
// Thread contract: that of SerialPort (ports/SerialPort.h). The vanished flag
// is atomic, so the reader, the writer and the presence check may each notice
// the loss first.

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "ports/PortHolders.h"
#include "ports/SerialPort.h"

namespace velotune::ports {

// What a failed open() or flock() of a port means.
PortFault FaultOfErrno(int error);
// Why an open failed, for the user ("not a terminal device", ...).
std::string DescribeOpenError(int error);

// The driver's output queue of an open tty.
class OutputQueue {
public:
    virtual ~OutputQueue() = default;
    // Bytes written but not yet on the wire; -1 when the driver cannot tell.
    virtual int unsent() = 0;
    // Throws the unsent bytes away.
    virtual void discard() = 0;
};

struct PortOpenOptions {
    HolderPlaces places{};
    // Stands in for the tty's own output queue (a test's queue that never
    // drains); empty: the tty's.
    std::function<std::unique_ptr<OutputQueue>(int fd)> outputQueue{};
};

class PosixSerialPort final : public SerialPort {
public:
    // Opens and configures `path`, or says why not: the fault, the errno and
    // the words (the holder of a port in use, the reason of another failure).
    static PortResult<std::unique_ptr<PosixSerialPort>> open(const std::string& path, int baud,
                                                             const PortOpenOptions& options = {});
    // Opens and locks `path` the way open() does, then closes it again without
    // touching the line settings: ok when the port is free.
    static PortResult<> probe(const std::string& path, const HolderPlaces& places = {});

    ~PosixSerialPort() override;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override;
    int queued() override;
    int read(std::span<std::uint8_t> buffer) override;
    bool waitReadable(std::chrono::milliseconds timeout) override;
    void purgeInput() override;
    // One poll() and one stat() of the path: the node must still be the one
    // that was opened (a re-plugged adapter gets a new node).
    bool stillPresent() override;

    const std::string& path() const { return path_; }

private:
    PosixSerialPort(int fd, std::string path, dev_t device, ino_t inode, dev_t rdev,
                    std::unique_ptr<OutputQueue> queue, std::unique_ptr<PortLockFile> lock);
    // Waits until the output queue is empty, at most until `deadline`.
    bool awaitSent(std::chrono::steady_clock::time_point deadline);
    // True (and remembered) when poll reports a hang-up or a dead descriptor.
    bool hungUp();
    void markGone() { gone_.store(true, std::memory_order_relaxed); }
    bool gone() const { return gone_.load(std::memory_order_relaxed); }

    const int fd_;
    const std::string path_;
    const dev_t device_;
    const ino_t inode_;
    const dev_t rdev_;
    const std::unique_ptr<OutputQueue> queue_;
    const std::unique_ptr<PortLockFile> lock_;  // removed after the descriptor is closed
    std::atomic<bool> gone_{false};
};

}  // namespace velotune::ports
