#pragma once
// The simulated processor on a pseudo-terminal: the program opens the slave
// side (exposed at `linkPath`, a symlink) as if it were the serial adapter.
//
// The host keeps only the master. The slave is opened once at creation to
// make it raw (so nothing is echoed back before the program configures the
// line; the pty keeps the settings) and closed again: a slave descriptor of
// ours would make every simulated port look held by another program. While
// nobody has the slave open the master reads fail with EIO and poll reports
// a hang-up; the host waits that out, looking again every kNobodyTick, and
// throws away what it would have sent (a real line loses it too).
//
// Replies leave one frame at a time: the handshake answer (and every other
// reply) no sooner than `replyDelayMs` after the command that asked for it,
// and each frame at least `replyGapMs` after the one before, as the
// program's reader needs. Unless `instant`, a frame goes out at the line
// rate (about 1.04 ms a byte at 9600 baud) in pieces of up to kPieceBytes,
// each written when its last byte would have crossed the wire, as a UART
// hands them over: the program sees split frames and real timing.
//
// Faults a test can ask for: `dropUploadFrames` leaves out that many setting
// frames of every upload (the first ones); `holdAfterFrames` stops taking
// bytes (so answers nothing more) once that many frames have come in, as a
// hung device does; `echo` sends every received byte straight back and answers nothing
// else, as a loopback plug does; `damageReplyShare` damages that share of the
// bytes of every setting frame after its length byte (a bit flipped, so the
// frame stays a frame of its length and its checksum goes wrong), as line
// noise does. Which bytes is decided by a fixed-seed generator: the same run
// damages the same bytes.
//
// Thread contract. Construct, start() and destroy on one thread. vanish(),
// reportMode(), receivedFrames(), modes() and currentMode() may be called
// from any thread. The model runs on the host's own thread; `onFrame` is
// called there, without the host's lock held.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/ProcessorModel.h"

namespace velotune::sim {

struct HostOptions {
    std::string linkPath{};
    bool silent = false;                    // receives and records, never answers
    std::optional<ModeBankValues> modes{};  // default: the factory modes
    int vanishAfterMs = -1;                 // counted from start(); -1: only on request
    int reportModeAfterMs = -1;             // counted from start(); -1: only on request
    int reportMode = 0;                     // ModeRecall body of that report (0..3 = Mode1..Mode4)
    int replyDelayMs = 30;
    int replyGapMs = 40;
    bool instant = false;      // whole frames at once instead of at the line rate
    int dropUploadFrames = 0;  // setting frames each upload leaves out
    int holdAfterFrames = -1;  // -1: never hold
    bool echo = false;
    double damageReplyShare = 0;  // 0..1 of the setting frames' bytes behind their length byte
    std::function<void(const ReceivedFrame&)> onFrame{};
};

class ProcessorHost {
public:
    explicit ProcessorHost(HostOptions options);
    // Stops the thread, closes the pty and removes the link (if still there).
    ~ProcessorHost();
    ProcessorHost(const ProcessorHost&) = delete;
    ProcessorHost& operator=(const ProcessorHost&) = delete;

    // Creates the pty and the link and starts the thread. False with *error
    // set when the pty or the link cannot be made (an existing path that is
    // not a symlink is never replaced).
    bool start(std::string* error);
    // Unplugs: removes the link and closes the pty. Nothing is received after.
    void vanish();
    // Sends a ModeRecall report with body k (0..3 also become the current
    // mode; larger values go out as they are, for testing the reader).
    void reportMode(int k);

    std::vector<ReceivedFrame> receivedFrames() const;
    ModeBankValues modes() const;
    int currentMode() const;
    bool vanished() const { return vanished_.load(); }
    const std::string& linkPath() const { return options_.linkPath; }
    // The pty slave behind the link ("" before start()).
    const std::string& slavePath() const { return slavePath_; }

private:
    struct Outgoing {
        Bytes bytes;
        Clock::time_point notBefore;
        bool keepsGap = true;  // a reply frame; echoed bytes go out as they come
        std::size_t sent = 0;
        Clock::time_point startedAt{};  // when its first byte went on the wire
    };
    void run(std::stop_token stop);
    void wake();
    // Host thread. Reads what the program wrote and feeds the model.
    void receive(Clock::time_point now, std::vector<ReceivedFrame>& fresh);
    void queueReplies(std::vector<Bytes> replies, Clock::time_point at);
    // Host thread. Writes the replies that are due; returns when the next is.
    std::optional<Clock::time_point> sendDue(Clock::time_point now);
    void queueReport(int k, Clock::time_point now);
    void unplug();    // with mutex_ held: the link and the pty go
    void closeAll();  // every descriptor; only while the thread does not run

    HostOptions options_;
    mutable std::mutex mutex_;
    ProcessorModel model_;
    std::vector<Outgoing> outgoing_;
    Clock::time_point lastSent_{};
    Clock::time_point startedAt_{};
    std::vector<int> reportRequests_;
    bool vanishRequested_ = false;
    bool timedReportDone_ = false;
    bool nobodyThere_ = false;  // no descriptor on the slave side: the line is dead
    bool holding_ = false;
    int droppedThisUpload_ = 0;
    std::minstd_rand damageDice_{1};

    int master_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::string slavePath_;
    std::atomic<bool> vanished_{false};
    std::condition_variable vanishedCv_;
    std::jthread thread_;
};

}  // namespace velotune::sim
