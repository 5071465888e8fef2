#pragma once
// Command frames: the bytes the processor receives for each kind of setting.
//
// Every frame has one layout, in both directions:
//   AA AF, kind, L (bytes that follow, up to and without the checksum),
//   L body bytes, checksum (low 8 bits of the plain sum of all bytes before it).
// Most bodies start with the TargetByte: mode code in the high nibble,
// channel code in the low nibble.
//
// Values are not sent as floats: EncodeValue cuts each into a sign byte, the
// hundredths and the 16 low bits of the integer part, and each kind picks the
// bytes it needs.
//
// Everything here is a pure function: the builders read cells of the record
// they are given (one atomic access per cell) and return the bytes. Writing
// and pacing belong to the callers, under the link's write lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "model/ParameterStore.h"

namespace velotune::protocol {

enum class FrameKind : std::uint8_t {
    Level = 0x00,
    EqBand = 0x01,
    ChannelReset = 0x02,
    HighPass = 0x03,
    LowPass = 0x04,
    Limiter = 0x05,
    Delay = 0x06,
    Mute = 0x07,
    PhaseLocation = 0x08,
    ModeRecall = 0x09,
    Handshake = 0x0A,
    Upload = 0x0B,
    DownloadMark = 0x0C,
};

inline constexpr std::uint8_t kFrameStart0 = 0xAA;
inline constexpr std::uint8_t kFrameStart1 = 0xAF;
inline constexpr std::size_t kFrameOverhead = 5;     // start mark, kind, L, checksum
inline constexpr std::size_t kMaxCommandFrame = 15;  // EqBand: L = 10

// One frame to send, held by value (no allocation on the sending path).
class CommandFrame {
public:
    CommandFrame() = default;
    // Builds AA AF kind L body checksum.
    CommandFrame(FrameKind kind, std::span<const std::uint8_t> body);

    std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }
    std::size_t size() const { return size_; }
    FrameKind kind() const { return static_cast<FrameKind>(bytes_[2]); }

private:
    std::array<std::uint8_t, kMaxCommandFrame> bytes_{};
    std::size_t size_ = 0;
};

// Low 8 bits of the plain sum; no carry, no complement.
std::uint8_t Checksum(std::span<const std::uint8_t> bytes);

// ModeIndex (1, 2, 4, 8) -> mode number 1..4. Any other ModeIndex value has
// no mode number and gives 0, so a frame built with it carries a zero high
// nibble rather than garbage.
std::uint8_t ModeCode(std::uint8_t modeIndex);
// ChannelId -> the channel's number on the wire: Input 0, Bass Output 1,
// Treble Output 2 (Treble and Bass swap). The same table works backwards.
std::uint8_t ChannelCode(ChannelId channel);
std::optional<ChannelId> ChannelOfCode(std::uint8_t code);
std::uint8_t TargetByte(std::uint8_t modeIndex, ChannelId channel);

struct DeviceValue {
    std::uint8_t sign = 0xB0;     // 0xB1 when the sign bit is set (-0.0 too)
    std::uint8_t hundredths = 0;  // truncated toward zero, 0..99
    std::uint8_t low = 0;         // low byte of the integer part's magnitude
    std::uint8_t high = 0;        // next byte; higher bits are not sent
};

// The value encoding. Truncation toward zero is part of the format: 0.7f
// (0.699999988) goes out as 0 and 69 hundredths.
// Values the integer bytes cannot hold are still defined: a huge finite value
// sends the low 16 bits of its integer magnitude (exact, computed with fmod),
// and a NaN or an infinity sends its sign byte with zero in every other byte.
DeviceValue EncodeValue(double v);

// Builders. `record` is the WorkingRecord or a ModeBank record; `modeIndex`
// names the mode for the TargetByte.
CommandFrame LevelFrame(const ModeRecord& record, std::uint8_t modeIndex, ChannelId c);
// `band` is the band index 0..9.
CommandFrame EqBandFrame(const ModeRecord& record, std::uint8_t modeIndex, ChannelId c, int band);
CommandFrame ChannelResetFrame(std::uint8_t modeIndex, ChannelId c);
// Nothing for a channel without a high-pass filter (the Input).
std::optional<CommandFrame> HighPassFrame(const ModeRecord& record, std::uint8_t modeIndex, ChannelId c);
// Nothing for a channel without a low-pass filter (all but the Bass Output).
std::optional<CommandFrame> LowPassFrame(const ModeRecord& record, std::uint8_t modeIndex, ChannelId c);
CommandFrame LimiterFrame(const ModeRecord& record, std::uint8_t modeIndex, ChannelId c);
// Always addressed to the Input channel, the only one with a delay cell.
CommandFrame DelayFrame(const ModeRecord& record, std::uint8_t modeIndex);
// Mute of an output (its layout's mute cell); sends cell + 2.0. Nothing for
// the Input, which has no mute.
std::optional<CommandFrame> MuteFrame(const ModeRecord& record, std::uint8_t modeIndex, ChannelId c);
// Phase of an output or the Input's location (the layout's phase/location cell).
CommandFrame PhaseLocationFrame(const ModeRecord& record, std::uint8_t modeIndex, ChannelId c);
// `modeNumber` 0..3 (bank record k).
CommandFrame ModeRecallFrame(int modeNumber);
CommandFrame HandshakeFrame();
CommandFrame UploadFrame();
CommandFrame DownloadStartFrame();
CommandFrame DownloadEndFrame();

}  // namespace velotune::protocol
