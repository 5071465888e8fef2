#pragma once
// The state the link's threads share: the open port, the one write lock, and
// the connection flags. Link owns one LinkContext; the change sender and the
// reply reader work on it.
//
// Thread contract.
//   - `port` is set and reset only by the thread running the sequences, under
//     the write lock, and only while the change sender and the reply reader
//     are stopped (they are started after the open and joined before the
//     close). The reply reader uses it without the lock while it runs.
//   - sendFrame() may be called from any thread; frames never interleave.
//   - The flags are atomics, each written whole.
//   - notify() runs the notice handler on the calling link thread.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "protocol/Frames.h"
#include "ports/SerialPort.h"
#include "engine/Sleeper.h"
#include "engine/TransferState.h"
#include "engine/UploadScratch.h"
#include "model/ParameterStore.h"

namespace velotune::engine {

inline constexpr std::chrono::milliseconds kWriteTimeout{1000};

enum class WriteOutcome {
    Written,
    Failed,         // the line refused the frame or timed out; it is not repeated
    NotOpen,        // no port: nothing written, no pause
    NothingToSend,  // the kind has no frame for that channel: no pause
};

class LinkContext {
public:
    LinkContext(ParameterStore& parameters, Sleeper& pauses) : store(parameters), sleeper(pauses) {}
    LinkContext(const LinkContext&) = delete;
    LinkContext& operator=(const LinkContext&) = delete;

    ParameterStore& store;
    Sleeper& sleeper;

    std::unique_ptr<ports::SerialPort> port;
    std::atomic<bool> portOpen{false};

    std::atomic<bool> deviceConnected{false};
    std::atomic<UploadState> uploadState{UploadState::Idle};
    std::atomic<DownloadState> downloadState{DownloadState::Idle};
    std::atomic<int> openPortNumber{0};
    // The change sender found cells to send on its pass under way or, between
    // passes, on the last one: the processor does not have every edit yet.
    std::atomic<bool> sendingChanges{false};
    // Channels (bit 1 << ChannelId) whose limiter, delay and crossover block
    // the change sender compares on its next pass although they are not the
    // active channel: a value committed as its page is left still goes out.
    std::atomic<unsigned> blocksToFlush{0};
    std::array<std::atomic<std::uint8_t>, ports::kPortNumberCount> scanTable{};
    // Times the open port had to connect again (SerialPort::reconnections),
    // as the reply reader last saw it.
    std::atomic<std::uint64_t> reconnections{0};
    // Handshake answers the reply reader took: a sequence that sends a
    // handshake behind its frames waits for this to move.
    std::atomic<std::uint64_t> handshakeAnswers{0};
    // Frames the reply reader acted on.
    std::atomic<std::uint64_t> framesTaken{0};
    // Parameter frames stored since the last upload-start notice.
    std::atomic<int> uploadSettings{0};
    // Settings and mode reports dropped for a wrong checksum since the last
    // upload-start notice: an upload with any is incomplete.
    std::atomic<int> uploadDamaged{0};
    // Upload-start notices taken: lets a caller that asked for an upload tell
    // its own start (and the end after it) from an earlier upload's.
    std::atomic<std::uint64_t> uploadStarts{0};

    // Where uploaded settings go. Each upload request chooses the stored
    // modes or a scratch bank; once a scratch is given back, settings still
    // on their way go nowhere until the next request, so a verify's late
    // replies never reach the stored modes. The reader stores a frame's cells
    // under the lock, so once the target has been changed under it, the old
    // scratch is never touched again.
    enum class UploadTarget { StoredModes, Scratch, Nowhere };
    std::mutex uploadTargetLock;
    UploadTarget uploadTarget = UploadTarget::StoredModes;
    UploadScratch* uploadScratch = nullptr;

    // Takes the write lock, builds the frame (so its cells are read under the
    // lock), writes it and pauses `pause`, still holding the lock. `build`
    // returns a CommandFrame or an optional one.
    template <class Build>
    WriteOutcome sendFrame(Build&& build, std::chrono::milliseconds pause) {
        std::lock_guard lock(writeMutex_);
        if (!port) return WriteOutcome::NotOpen;
        const std::optional<protocol::CommandFrame> frame = build();
        if (!frame) return WriteOutcome::NothingToSend;
        const bool ok = port->write(frame->bytes(), kWriteTimeout);
        sleeper.sleepFor(pause);
        return ok ? WriteOutcome::Written : WriteOutcome::Failed;
    }

    // Installs or removes the port under the write lock.
    void setPort(std::unique_ptr<ports::SerialPort> newPort);

    // Asks the open port whether its device is still there. The change sender
    // and a download may both ask; the calls never overlap.
    bool portStillPresent();

    // The open port has gone: clear DeviceConnected, OpenPortNumber = 0, mark
    // the port absent in the scan table and notify. Only the first caller
    // after a loss acts, so the notice goes out once.
    void markPortLost();

    void setNoticeHandler(std::function<void()> handler);
    void notify();

private:
    std::mutex writeMutex_;
    std::mutex presenceMutex_;
    std::mutex noticeMutex_;
    std::function<void()> notice_;
};

}  // namespace velotune::engine
