#pragma once
// The serial line to the processor, behind a small interface so that the link
// logic can run on a POSIX tty, a serial device server on the network
// (NetworkSerialPort), a future Win32 port, or an in-memory fake in tests.
//
// Thread contract. One SerialPort is opened and closed by one thread (the
// thread that runs the connection sequences). While it is open:
//   - write() is called by any thread, but only while holding the link's
//     write lock, so never by two threads at once;
//   - queued(), read(), waitReadable() and purgeInput() are called by the
//     reply reader thread only;
//   - stillPresent() is called by the change sender thread, and by the
//     thread running a download after a failed write; the link never makes
//     two of these calls at once.
// Reading and writing may overlap: the implementation must allow one reader
// and one writer at the same time. Destroying the object closes the port; it
// happens only after the link threads have been joined.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ports/PortResult.h"

namespace velotune::ports {

// What a probe of one port number found. The numeric values are those of the
// scan table: 0 absent, 1 free, 5 in use. Permission denied is not free
// either, but keeps its own value so that the user can be told why.
enum class PortState : std::uint8_t {
    Absent = 0,
    Free = 1,
    InUse = 5,
    NoPermission = 6,
    Other = 7,  // open failed for another reason; the scan keeps the old entry
};

inline constexpr int kPortNumberCount = 255;  // COM0 .. COM254

// How a probe's result reads in the scan table.
inline PortState ScanStateOf(const PortResult<>& probe) {
    if (probe) return PortState::Free;
    switch (probe.fault()) {
    case PortFault::Absent: return PortState::Absent;
    case PortFault::InUse: return PortState::InUse;
    case PortFault::NoPermission: return PortState::NoPermission;
    default: return PortState::Other;
    }
}

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Writes every byte and waits until they have left, at most `timeout` in
    // all. False when the write failed or the bytes had not left in time;
    // the caller drops the frame.
    virtual bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) = 0;

    // Bytes waiting to be read, or -1 when the device has gone.
    virtual int queued() = 0;
    // Reads up to buffer.size() bytes that are already waiting; never blocks.
    // Returns the count read (0 when nothing waits), or -1 when the device
    // has gone.
    virtual int read(std::span<std::uint8_t> buffer) = 0;
    // Waits at most `timeout` for a byte to arrive. True when one waits.
    virtual bool waitReadable(std::chrono::milliseconds timeout) = 0;
    // Discards every received byte not yet read.
    virtual void purgeInput() = 0;

    // False once the device has vanished (hang-up, I/O error, node removed).
    virtual bool stillPresent() = 0;

    // Any thread. Why the port stopped working, in words, when it knows
    // ("connection closed by 10.0.0.5:4001"); "" while it works or when it
    // cannot tell. A Connect reports it instead of "no answer".
    virtual std::string failure() const { return {}; }
    // Any thread. How often the port had to open its connection again (a
    // network port whose server closed it while idle); 0 for a local port.
    virtual std::uint64_t reconnections() const { return 0; }
};

// The machine's serial ports, addressed by COM number 0..254.
// Called from the thread that runs the connection sequences (and from the
// command-line tool); not shared between threads.
class PortSystem {
public:
    virtual ~PortSystem() = default;

    // Tries to open port n the way Connect would and closes it again: ok when
    // it is free, else why not (the holder of a port in use, the reason of
    // another failure).
    virtual PortResult<> probe(int n) = 0;
    // Opens port n at `baud`, 8N1, raw, exclusive, or says why it could not.
    virtual PortResult<std::unique_ptr<SerialPort>> open(int n, int baud) = 0;
    // The device path behind port n, for messages ("" when the number has none).
    virtual std::string pathOf(int n) const = 0;
    // The port numbers that have a device behind them, ascending.
    virtual std::vector<int> numbers() const = 0;
    // True when port n is reached over the network. Connect does not probe
    // such a port before opening it: a server that takes one client at a
    // time would be used up by the probe's connection.
    virtual bool isNetworkPort(int n) const {
        (void)n;
        return false;
    }
};

}  // namespace velotune::ports
