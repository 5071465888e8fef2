#pragma once
// A serial port behind a device server on the network (ser2net, a serial
// device server box), reached by a tcp:// or rfc2217:// URL (link/PortUrl.h).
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
// Thread contract: that of SerialPort (link/SerialPort.h). The writer and the
// reader, which answers the server's Telnet negotiation, each send whole
// messages under `sendLock_`, so an answer never splits a frame. The vanished
// flag is atomic.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "link/PortUrl.h"
#include "link/SerialPort.h"
#include "link/TelnetComPort.h"

namespace velotune::link {

class NetworkSerialPort final : public SerialPort {
public:
    // Connects to `url` and, for rfc2217://, sets the line to `baud` 8N1, all
    // within `timeout`. Null on failure with *why (Other) and *detail ("connection
    // refused by 10.0.0.5:4001") when given.
    static std::unique_ptr<NetworkSerialPort> open(const PortUrl& url, int baud, std::chrono::milliseconds timeout,
                                                   PortState* why, std::string* detail = nullptr);
    // Connects and closes again: Free, or Other with the reason.
    static PortState probe(const PortUrl& url, std::chrono::milliseconds timeout, std::string* detail = nullptr);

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

private:
    NetworkSerialPort(int fd, PortUrl url, int baud);
    // Sets the line by RFC 2217 and waits for the server's answers.
    bool negotiateLine(std::chrono::steady_clock::time_point deadline, std::string* detail);
    // Sends all of `bytes` under the send lock, waiting for room until `deadline`.
    bool sendAll(std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point deadline);
    // Waits until the server has acknowledged everything sent.
    bool awaitAcknowledged(std::chrono::steady_clock::time_point deadline);
    // Reads what the socket holds into received_ (serial data only); false
    // when the connection has gone. Reader thread only.
    bool pull();
    bool hungUp();
    void markGone() { gone_.store(true, std::memory_order_relaxed); }
    bool gone() const { return gone_.load(std::memory_order_relaxed); }

    const int fd_;
    const PortUrl url_;
    const int baud_;
    std::mutex sendLock_;
    // Reader thread only (and the opening thread before the reader starts).
    std::unique_ptr<telnet::Session> telnet_;  // null for raw tcp://
    telnet::Bytes received_;
    std::size_t receivedFront_ = 0;
    std::atomic<bool> gone_{false};
};

}  // namespace velotune::link
