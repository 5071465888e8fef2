#pragma once
// A serial port behind a device server on the network (ser2net, a serial
// device server box), reached by a tcp:// or rfc2217:// URL (ports/PortUrl.h).
//
// The connection: non-blocking connect bounded by the caller's time, then
// TCP_NODELAY, so that a frame leaves when it is written and the pauses
// between frames stay pauses on the far line, and short TCP keep-alive, so
// that a server that vanished without a word is noticed on an idle line.
// For rfc2217:// the port also negotiates COM-PORT-OPTION and sets the line
// (rate, 8N1, no flow control), waiting for the server's answers within the
// same time; serial data and Telnet commands are told apart on the way in,
// and every 0xFF of a frame is doubled on the way out.
//
// A write counts once the server has acknowledged every byte (SIOCOUTQ
// empty) and the time the bytes take on the server's line at the port's
// rate has passed, as a local write counts once the bytes have left the UART.
// Closing never waits: the kernel ends the connection on its own, so a dead
// server costs Disconnect nothing.
//
// No lock file and no flock: the server decides whether a second client may
// use its port.
//
// A server that closes the connection after it was up a while and idle (no
// write under way, everything acknowledged), as ser2net's `timeout` option
// does, is connected to again at once, before the next frame; a write waits
// for that. Only when that fails is the port gone.
//
// A tcp:// server that opens with Telnet negotiation is a Telnet server: the
// port fails at once and says to use rfc2217://, rather than take the
// negotiation for the processor's bytes. What the port holds unread is
// bounded whatever the server sends.
//
// Thread contract: that of SerialPort (ports/SerialPort.h). The writer and the
// reader, which answers the server's Telnet negotiation, each send whole
// messages under `sendLock_`, so an answer never splits a frame. The vanished
// flag is atomic.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "ports/PortUrl.h"
#include "ports/SerialPort.h"
#include "ports/TelnetComPort.h"

namespace velotune::ports {

class NetworkSerialPort final : public SerialPort {
public:
    // Connects to `url` and, for rfc2217://, sets the line to `baud` 8N1, all
    // within `timeout`; or OpenFailed with why ("connection refused by
    // 10.0.0.5:4001").
    static PortResult<std::unique_ptr<NetworkSerialPort>> open(const PortUrl& url, int baud,
                                                               std::chrono::milliseconds timeout);
    // Connects and closes again: ok, or OpenFailed with the reason.
    static PortResult<> probe(const PortUrl& url, std::chrono::milliseconds timeout);

    ~NetworkSerialPort() override;
    NetworkSerialPort(const NetworkSerialPort&) = delete;
    NetworkSerialPort& operator=(const NetworkSerialPort&) = delete;

    bool write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) override;
    int queued() override;
    int read(std::span<std::uint8_t> buffer) override;
    bool waitReadable(std::chrono::milliseconds timeout) override;
    void purgeInput() override;
    // One poll() of the socket: false once the server closed the connection
    // or it failed (reset, keep-alive gave up).
    bool stillPresent() override;
    // "connection closed by HOST:PORT", "this port speaks Telnet/RFC 2217: ...".
    std::string failure() const override;
    std::uint64_t reconnections() const override { return reconnections_.load(); }

private:
    NetworkSerialPort(int fd, PortUrl url, int baud, std::chrono::milliseconds connectTime);
    // Sets the line by RFC 2217 and waits for the server's answers, never
    // past `deadline` whatever the server sends (`timeout` is for the words).
    bool negotiateLine(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds timeout,
                       std::string* detail);
    // Sends all of `bytes` under the send lock, waiting for room until `deadline`.
    bool sendAll(std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point deadline);
    // Waits until the server has acknowledged everything sent.
    bool awaitAcknowledged(std::chrono::steady_clock::time_point deadline);
    // Reads from the socket into received_ (serial data only), a bounded
    // amount each call and never more than a bounded backlog; Telnet answers
    // are sent by `deadline` or dropped. False when the connection has gone
    // (with the reason in failure()). Reader thread only.
    bool pull(std::chrono::steady_clock::time_point deadline);
    // A raw port's received bytes; false (and failed) when the server turns
    // out to speak Telnet.
    bool takeRaw(std::span<const std::uint8_t> got);
    // Marks the port gone and keeps the first reason given.
    void fail(std::string why);
    // Reader thread, on the server's close: connects again (and sets the
    // line) when the connection was idle and had been up a while. True when
    // the port works again, on the same descriptor number.
    bool reopen(std::string* why);
    bool oldEnoughToReopen() const;
    // The server has closed its side (without an error).
    bool peerClosed() const;
    bool hungUp();
    void markGone() { gone_.store(true, std::memory_order_relaxed); }
    bool gone() const { return gone_.load(std::memory_order_relaxed); }

    const int fd_;
    const PortUrl url_;
    const int baud_;
    const std::chrono::milliseconds connectTime_;
    std::mutex sendLock_;
    // Held through a write, and through a reconnection: a connection is only
    // replaced between frames.
    std::mutex lineLock_;
    std::atomic<std::uint64_t> reconnections_{0};
    // Reader thread only (and the opening thread before the reader starts).
    std::unique_ptr<telnet::Session> telnet_;  // null for raw tcp://
    telnet::Bytes received_;
    std::size_t receivedFront_ = 0;
    std::size_t bytesIn_ = 0;     // bytes received on the connection (raw) or during negotiation
    std::uint8_t firstByte_ = 0;  // raw: the first byte received
    bool reopening_ = false;
    std::atomic<std::chrono::steady_clock::rep> connectedAt_{0};  // when the connection was made
    std::atomic<bool> gone_{false};
    mutable std::mutex failureLock_;
    std::string failure_;
};

}  // namespace velotune::ports
