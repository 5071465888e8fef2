#pragma once
// The change sender: a thread that runs while the processor is connected,
// finds every WorkingRecord cell that differs from the SentRecord, copies it
// into the SentRecord and sends the frame that carries it. It also watches
// that the open port is still there, and makes DownloadState Idle again
// once a download has finished.
//
// Thread contract. start() and stop() are called by the thread that runs the
// connection sequences; stop() joins. runPass() is the thread's body, public
// so that tests can run single passes on their own thread with a fake port
// and a fake Sleeper; it must not run on two threads at once.

#include <stop_token>
#include <thread>

#include "engine/LinkContext.h"

namespace velotune::engine {

// Whether a cell must be sent again. Numeric inequality, so +0.0 and -0.0
// count as equal; but a NaN on either side is compared by its bits, so a NaN
// goes out once per change instead of on every pass.
bool CellChanged(std::uint32_t workingBits, std::uint32_t sentBits);

class ChangeSender {
public:
    static constexpr std::chrono::milliseconds kLevelBandPause{100};
    static constexpr std::chrono::milliseconds kOtherPause{50};
    static constexpr std::chrono::milliseconds kPassPause{10};
    // Added to kPassPause: a pass over the cells takes about 20 ms even when
    // nothing changed, the pacing the processor has always seen between
    // passes, and an idle thread does not wake 100 times a second.
    static constexpr std::chrono::milliseconds kPresencePause{10};
    static constexpr std::chrono::milliseconds kAfterDownloadPause{20};
    // The open port is probed on every third pass, about every 60 ms.
    static constexpr int kPassesPerPresenceCheck = 3;

    explicit ChangeSender(LinkContext& context) : ctx_(context) {}
    ~ChangeSender() { stop(); }
    ChangeSender(const ChangeSender&) = delete;
    ChangeSender& operator=(const ChangeSender&) = delete;

    void start();
    void stop();
    bool running() const { return thread_.joinable(); }

    // One pass: compare and send (unless paused by a download or not
    // connected), check the port, end a finished download's pause (DownloadState
    // Finished -> Idle, 20 ms more), then pause once. Once `stop` is requested the
    // comparison still runs to its end (a few hundred ms at most), so that
    // no edit it would have reached is lost; the rest of the pass is skipped.
    void runPass(const std::stop_token& stop = {});

private:
    bool sendIfChanged(int cell, std::chrono::milliseconds pause, const auto& build);
    // True when it found a cell to send.
    bool compareBlock(ChannelId channel);

    LinkContext& ctx_;
    int passesSinceProbe_ = kPassesPerPresenceCheck - 1;  // the first pass probes
    std::jthread thread_;
};

}  // namespace velotune::engine
