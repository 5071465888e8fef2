#pragma once
// The reply reader: a thread that waits for bytes on the open port, takes the
// frames that have arrived and acts on each (handshake answer, uploaded
// settings into the ModeBank, the processor's mode report, upload start and
// end notices). It never sends and never touches the WorkingRecord or the
// SentRecord.
//
// It reads as soon as bytes arrive and pauses 10 ms after each read, so it
// examines the line at least as often as a 10 ms poll would; while the line
// is quiet it sleeps in waitReadable() for up to kIdleWait (which bounds how
// long stop() takes). A port whose device has gone is reported at once
// (LinkContext::markPortLost).
//
// At 9600 baud a 19-byte frame takes about 20 ms to arrive, so a read may
// catch a frame half-way. When a read holds the start of a frame but is short
// of the frame's length (its length byte + 5), the reader waits up to
// kCompletionWait for the rest instead of throwing the frame away. If the
// bytes its kind acts on are still missing then (the sender was held up on a
// busy machine), the reader keeps them for its next cycle, for up to
// kHeldFrameLimit from the frame's start. A setting is taken only whole with
// its checksum right; one the line damaged is dropped and counted
// (LinkContext::uploadDamaged). The processor paces its frames so that each
// normally comes alone; when the reader was held up and finds several whole
// frames, it takes every one of them in order. So a busy machine loses no
// uploaded setting. Bytes that cannot begin a frame, and everything behind
// them, are purged.
//
// Thread contract. start() and stop() are called by the thread that runs the
// connection sequences, while the port is open; stop() joins. runCycle() is
// the thread's body, public so that tests can run single cycles against a
// fake port; it must not run on two threads at once.

#include <array>
#include <stop_token>
#include <thread>

#include "engine/LinkContext.h"
#include "protocol/ReplyParser.h"

namespace velotune::engine {

class ReplyReader {
public:
    static constexpr std::chrono::milliseconds kPollPause{10};
    static constexpr std::chrono::milliseconds kCompletionWait{60};
    static constexpr std::chrono::milliseconds kIdleWait{100};
    static constexpr std::chrono::milliseconds kHeldFrameLimit{500};
    static constexpr std::size_t kBufferSize = 1024;

    explicit ReplyReader(LinkContext& context) : ctx_(context) {}
    ~ReplyReader() { stop(); }
    ReplyReader(const ReplyReader&) = delete;
    ReplyReader& operator=(const ReplyReader&) = delete;

    void start();
    void stop();
    bool running() const { return thread_.joinable(); }

    // One read cycle (without the poll pause).
    void runCycle();

private:
    // Reads into the buffer behind `size` until the frame at its front is
    // whole or kCompletionWait has passed; returns the new size.
    std::size_t awaitFrame(ports::SerialPort& port, std::size_t size);
    void apply(const protocol::ReplyAction& action);

    LinkContext& ctx_;
    std::array<std::uint8_t, kBufferSize> buffer_{};
    std::size_t held_ = 0;  // bytes of a cut-off frame at the buffer's front
    std::chrono::steady_clock::time_point heldSince_;
    std::jthread thread_;
};

}  // namespace velotune::engine
