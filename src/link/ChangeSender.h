#pragma once
// The change sender: a thread that runs while the processor is connected,
// finds every WorkingRecord cell that differs from the SentRecord, copies it
// into the SentRecord and sends the frame that carries it. It also watches
// that the open port is still there, and resets DownloadState from 2 to 0
// once a download has finished.
//
// Thread contract. start() and stop() are called by the thread that runs the
// connection sequences; stop() joins. runPass() is the thread's body, public
// so that tests can run single passes on their own thread with a fake port
// and a fake Sleeper; it must not run on two threads at once.

#include <stop_token>
#include <thread>

#include "link/LinkContext.h"

namespace velotune::link {

// Whether a cell must be sent again. Numeric inequality, so +0.0 and -0.0
// count as equal; but a NaN on either side is compared by its bits, so a NaN
// goes out once per change instead of on every pass.
bool CellChanged(std::uint32_t workingBits, std::uint32_t sentBits);

class ChangeSender {
public:
    static constexpr std::chrono::milliseconds kLevelBandPause{100};
    static constexpr std::chrono::milliseconds kOtherPause{50};
    static constexpr std::chrono::milliseconds kPassPause{10};
    static constexpr std::chrono::milliseconds kAfterDownloadPause{20};

    explicit ChangeSender(LinkContext& context) : ctx_(context) {}
    ~ChangeSender() { stop(); }
    ChangeSender(const ChangeSender&) = delete;
    ChangeSender& operator=(const ChangeSender&) = delete;

    void start();
    void stop();
    bool running() const { return thread_.joinable(); }

    // One pass: compare and send (unless paused by a download or not
    // connected), pause 10 ms, check the port, end a finished download's
    // pause. Returns early, between frames, once `stop` is requested.
    void runPass(const std::stop_token& stop = {});

private:
    bool sendIfChanged(int cell, std::chrono::milliseconds pause, const auto& build);
    void compareBlock(ChannelId channel, const std::stop_token& stop);

    LinkContext& ctx_;
    std::jthread thread_;
};

}  // namespace velotune::link
