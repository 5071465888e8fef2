#pragma once
// The reply reader: a thread that waits for bytes on the open port, takes the
// frame at the start of what has arrived and acts on it (handshake answer,
// uploaded settings into the ModeBank, the processor's mode report, upload
// start and end notices). It never sends and never touches the WorkingRecord
// or the SentRecord.
//
// It reads as soon as bytes arrive and pauses 10 ms after each read, so it
// examines the line at least as often as a 10 ms poll would; while the line
// is quiet it sleeps in waitReadable() for up to kIdleWait (which bounds how
// long stop() takes). A port whose device has gone is reported at once
// (LinkContext::markPortLost).
//
// At 9600 baud a 19-byte frame takes about 20 ms to arrive, so a read may
// catch a frame half-way. When a read begins with the start mark but is
// short of the frame's length, the reader waits up to kCompletionWait for the
// rest instead of throwing the frame away. Whatever arrived behind the first
// frame (a second frame, trailing garbage) is purged, as is a read that does
// not begin with the start mark.
//
// Thread contract. start() and stop() are called by the thread that runs the
// connection sequences, while the port is open; stop() joins. runCycle() is
// the thread's body, public so that tests can run single cycles against a
// fake port; it must not run on two threads at once.

#include <array>
#include <stop_token>
#include <thread>

#include "link/LinkContext.h"
#include "link/ReplyParser.h"

namespace velotune::link {

class ReplyReader {
public:
    static constexpr std::chrono::milliseconds kPollPause{10};
    static constexpr std::chrono::milliseconds kCompletionWait{60};
    static constexpr std::chrono::milliseconds kIdleWait{100};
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
    void apply(const ReplyAction& action);

    LinkContext& ctx_;
    std::array<std::uint8_t, kBufferSize> buffer_{};
    std::jthread thread_;
};

}  // namespace velotune::link
