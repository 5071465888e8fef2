#pragma once
// The device link as its users (the window, the command-line tool) see it:
// the connection and bulk-transfer sequences, the link state, and one notice
// callback.
//
// Thread contract.
//   - Construct and destroy a Link on one thread. The destructor disconnects
//     (stops and joins both link threads, closes the port).
//   - The sequence calls (connect, disconnect, handlePortLost, download,
//     requestUpload, writeModeRecall, writeChannelReset) block for the
//     sequence's fixed pauses. Call them from one thread at a time: the
//     window runs them on a worker thread of its own so that it never
//     freezes; the command-line tool calls them from main().
//   - The state getters may be called from any thread.
//   - The notice handler and the progress callbacks run on a link thread
//     (the reply reader, the change sender, or the thread running the
//     sequence). They must return quickly and must not call back into the
//     Link; the window posts an event to itself and returns.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ports/SerialPort.h"
#include "engine/UploadScratch.h"
#include "engine/Sleeper.h"
#include "engine/TransferState.h"
#include "model/ParameterStore.h"

namespace velotune::engine {

// What happened at one port during a Connect, for the user's explanation.
struct PortAttempt {
    enum class Outcome { Answered, NoAnswer, InUse, NoPermission, OpenFailed, NoDevice };
    int port = 0;
    std::string path;
    Outcome outcome = Outcome::NoAnswer;
    // InUse: who holds it ("in use by minicom (PID 1234)"), when known;
    // OpenFailed: why ("not a terminal device"). Otherwise empty.
    std::string detail;
};

struct ConnectResult {
    bool connected = false;
    bool alreadyConnected = false;  // Connect while connected changes nothing
    int port = 0;                   // the port that answered
    // Every port number with a device, highest first (the order Connect
    // considers them). Free ports were tried; ports found in use or without
    // permission, or that exist but cannot be opened, are listed with that
    // outcome but not tried. No entry with NoAnswer/Answered: no free port
    // was found. A port of the map whose device is missing, and a named
    // port (connect's onlyPort) without a device, are listed as NoDevice.
    std::vector<PortAttempt> attempts;
};

// Timings a test may shorten; the defaults are the link's own.
struct LinkOptions {
    std::chrono::milliseconds handshakeWait{2000};
    Sleeper* sleeper = nullptr;  // null: sleep for real
    // An upload that brings no frame for this long has stalled (UploadWatch).
    std::chrono::milliseconds uploadSilenceLimit{10000};
};

enum class DownloadResult { Finished, NotConnected, PortLost, Stopped };

struct DownloadReport {
    DownloadResult result = DownloadResult::NotConnected;
    int framesSent = 0;    // frames that left
    int framesFailed = 0;  // frames the line did not take while the port was there
    // The processor answered the handshake sent behind the end mark in time:
    // the line has carried the last frame. A frame "leaves" once the port
    // has taken it; a network bridge may still hold it back.
    bool confirmed = false;
    std::chrono::milliseconds confirmWait{0};  // how long it was waited for when not confirmed
    // Finished with every frame out and on the processor's side of the line.
    bool complete() const { return result == DownloadResult::Finished && framesFailed == 0 && confirmed; }
};

// A single frame that ends a sequence (Recall): did it get to the processor?
enum class Delivery {
    Confirmed,    // written, and the handshake behind it came back
    NotWritten,   // not connected, stopped, or the line refused it
    Unconfirmed,  // written, but no answer to the handshake behind it in time
};

// One line for the user about a download that did not go out whole
// ("Download incomplete: 3 of 166 frames did not go out."); empty for a
// complete one.
std::string DescribeDownloadReport(const DownloadReport& report);

class Link {
public:
    // Upload start or end, the open port has gone, or it had to connect
    // again. The receiver tells the causes apart by connected(),
    // uploadState() and reconnections(), as the window does.
    using NoticeHandler = std::function<void()>;
    // Connect: the port about to be tried.
    using TryingHandler = std::function<void(int port, const std::string& path)>;
    // Download: frames written so far, of kDownloadFrameCount.
    using ProgressHandler = std::function<void(int sent, int total)>;

    static constexpr int kDownloadFrameCount = 166;
    // Parameter frames the processor sends between its upload notices.
    static constexpr int kUploadSettingCount = 180;

    Link(ParameterStore& store, ports::PortSystem& ports);
    Link(ParameterStore& store, ports::PortSystem& ports, const LinkOptions& options);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void setNoticeHandler(NoticeHandler handler);

    // Scans the ports, tries every free one from the highest number down (or
    // probes and tries only `onlyPort` when it is 0..254), handshake and up to
    // 2000 ms wait each (the wait ends as soon as the answer is in).
    // Connect while connected refuses: it returns connected and
    // alreadyConnected set and changes nothing. A port still open after a
    // loss that handlePortLost has not yet handled is closed first.
    ConnectResult connect(const TryingHandler& trying = {}, int onlyPort = -1);
    void disconnect();
    // The window's reaction to a notice that arrives while not connected.
    void handlePortLost();
    // Sends the four bank records (166 frames), then one Handshake whose
    // answer shows that the line has carried the last of them (the report's
    // `confirmed`; up to the handshake wait). A frame the line does not
    // take while the port is still there is counted and not repeated; the
    // download carries on. Stops at once and returns PortLost when the port
    // goes away during it; NotConnected (nothing written) when not connected.
    // The progress handler counts every frame handled, sent or failed.
    DownloadReport download(const ProgressHandler& progress = {});
    // Writes the Upload request (nothing when no port is open). The settings
    // of the upload it starts go into `scratch` when one is given, and the
    // stored modes are left alone; without one they go into the stored modes.
    void requestUpload(UploadScratch* scratch = nullptr);
    // Any thread. Gives back the scratch of the last request: once this
    // returns the reader no longer touches it, and it may be destroyed.
    // Settings that still arrive are dropped until the next request.
    void releaseUploadScratch();
    // Writes ModeRecall for bank record k (0..3) when connected, then one
    // Handshake, and waits for its answer (up to the handshake wait): a
    // frame the port took may still sit in a stalled network bridge. The
    // caller has already recalled the mode in the store.
    Delivery writeModeRecall(int k);
    // Writes ChannelReset for `channel` of the mode `modeIndex` (one-hot)
    // when a port is open; the caller has already written the reset values
    // into working and sent. Channel and mode are the ones the user saw when
    // asking, not whatever is on show when the frame goes out.
    void writeChannelReset(ChannelId channel, std::uint8_t modeIndex);

    // Any thread. Ends a running connect or download at its next step (within
    // one frame's pause), and an upload sequence's wait at its next poll
    // (RunUploadSequence), and makes every later sequence call return at once
    // without writing: for shutting down while a sequence runs, so that
    // closing the window does not wait out a download or a handshake. A
    // stopped download returns Stopped; the processor keeps what it got.
    void stopSequences();
    // Any thread. True once stopSequences() has been called.
    bool sequencesStopped() const;

    // UI thread. Has the change sender compare `channel`'s block (limiter,
    // delay, crossovers, mute, phase) on its next pass as well, whichever
    // channel is active then. Call it after committing an edit on a page that
    // is being left. Returns at once.
    void flushBlock(ChannelId channel);
    bool connected() const;  // DeviceConnected
    UploadState uploadState() const;
    DownloadState downloadState() const;
    int openPortNumber() const;  // 0 when none
    // Any thread. The change sender has edits the processor does not have
    // yet (cells it is sending on this pass or found on its last one).
    bool sendingChanges() const;
    bool portOpen() const;
    std::vector<ports::PortState> scanTable() const;  // kPortNumberCount entries
    // Frames the reply reader has taken (acted on) since the link was made;
    // lets a caller that awaits an upload tell a silent processor from a
    // slow one. Reads that merely begin with the start mark do not count.
    std::uint64_t framesTaken() const;
    // Parameter frames stored since the last upload-start notice.
    int uploadSettingsReceived() const;
    // Times the open network port connected again after its server closed
    // the idle connection (ser2net's `timeout`).
    std::uint64_t reconnections() const;
    // Replies dropped for a wrong checksum since the last upload-start notice.
    int uploadRepliesDamaged() const;
    // Upload-start notices taken since the link was made.
    std::uint64_t uploadStarts() const;
    std::chrono::milliseconds uploadSilenceLimit() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velotune::engine
