#pragma once
// The simulated processor's logic, without any I/O: it takes the bytes the
// program sends, in whatever pieces they arrive, acts on each complete
// command frame and says which reply frames to send. ProcessorHost puts it
// on a pseudo-terminal and adds the timing.
//
// Framing: a frame starts at AA AF, its length byte must suit its kind, and
// its checksum must match; otherwise the first byte is dropped as noise and
// the search goes on. A started frame whose rest does not come within
// kStaleFrame is dropped the same way (feed an empty span to let time pass),
// so a stray AA AF cannot hold up the frames behind it.
//
// Not thread-safe: one owner (the host serialises access).

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "model/ParameterStore.h"
#include "sim/ProcessorFrames.h"

namespace velotune::sim {

using Clock = std::chrono::steady_clock;

struct ReceivedFrame {
    Bytes bytes;                   // the whole frame, start mark to checksum
    Clock::time_point receivedAt;  // when its last byte was fed
};

class ProcessorModel {
public:
    // 9600 baud needs 16 ms for the longest command; ten times that is plenty.
    static constexpr std::chrono::milliseconds kStaleFrame{150};

    explicit ProcessorModel(const ModeBankValues& modes = FactoryModeBank());

    // Takes received bytes (any split). Returns the replies the completed
    // frames call for, in order.
    std::vector<Bytes> feed(std::span<const std::uint8_t> bytes, Clock::time_point now);

    const std::vector<ReceivedFrame>& receivedFrames() const { return frames_; }
    const ModeBankValues& modes() const { return modes_; }
    int currentMode() const { return currentMode_; }  // 0..3
    void setCurrentMode(int mode) { currentMode_ = mode; }
    bool downloading() const { return downloading_; }
    // True while the start of a frame waits for its rest.
    bool hasPartialFrame() const { return !pending_.empty(); }
    // Bytes thrown away as noise so far.
    std::size_t discardedBytes() const { return discarded_; }

private:
    // Length byte each command kind must carry; 0 for kinds a processor does not take.
    static int commandLength(std::uint8_t kindCode);
    void act(const Bytes& frame, std::vector<Bytes>& replies);
    void store(int mode, int cellNumber, float value) { modes_[mode][cellNumber] = value; }
    void resetChannel(int mode, int channel);

    ModeBankValues modes_;
    int currentMode_ = 0;
    bool downloading_ = false;
    Bytes pending_;
    Clock::time_point pendingSince_{};
    std::size_t discarded_ = 0;
    std::vector<ReceivedFrame> frames_;
};

}  // namespace velotune::sim
