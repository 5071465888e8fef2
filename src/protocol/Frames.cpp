/*
 * Builds the fixed-layout command frames sent to the processor. Each builder reads cells from a
 * ModeRecord at positions taken from the channel's layout. EncodeValue turns each value into sign,
 * 16-bit magnitude and hundredths bytes. The builder packs the chosen bytes after a target byte
 * that names mode and channel, and CommandFrame wraps the body with two start bytes, kind, length
 * and an additive checksum. Builders return nullopt when a channel's layout lacks the filter or
 * mute cell they need.
 */
#include "protocol/Frames.h"

#include <algorithm>
#include <cmath>

#include "model/ChannelLayout.h"

namespace velotune::protocol {

CommandFrame::CommandFrame(FrameKind kind, std::span<const std::uint8_t> body) {
    // Bodies come from the builders below and never exceed an EqBand's.
    const std::size_t length = std::min(body.size(), kMaxCommandFrame - kFrameOverhead);
    bytes_[0] = kFrameStart0;
    bytes_[1] = kFrameStart1;
    bytes_[2] = static_cast<std::uint8_t>(kind);
    bytes_[3] = static_cast<std::uint8_t>(length);
    std::copy_n(body.begin(), length, bytes_.begin() + 4);
    // The checksum covers both start bytes, the kind, the length and the body, and sits at index 4
    // + length.
    bytes_[4 + length] = Checksum({bytes_.data(), 4 + length});
    size_ = length + kFrameOverhead;
}

std::uint8_t Checksum(std::span<const std::uint8_t> bytes) {
    // Plain byte sum kept modulo 256: the bytes 0xF0 and 0x20 sum to 0x110, giving 0x10.
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

// Only the single-bit mode indexes 1, 2, 4 and 8 have codes 1 to 4; any other index, 0 included,
// encodes as 0.
std::uint8_t ModeCode(std::uint8_t modeIndex) {
    switch (modeIndex) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    default: return 0;
    }
}

// Bass is 1 and treble 2, the reverse of the order listed here; ChannelOfCode maps them back. The
// trailing return covers a value outside the enum.
std::uint8_t ChannelCode(ChannelId channel) {
    switch (channel) {
    case ChannelId::Input: return 0;
    case ChannelId::TrebleOutput: return 2;
    case ChannelId::BassOutput: return 1;
    }
    return 0;
}

std::optional<ChannelId> ChannelOfCode(std::uint8_t code) {
    switch (code) {
    case 0: return ChannelId::Input;
    case 1: return ChannelId::BassOutput;
    case 2: return ChannelId::TrebleOutput;
    default: return std::nullopt;
    }
}

// Mode code in the high nibble, channel code in the low: mode index 4 with the treble output gives
// (3 << 4) | 2 = 0x32.
std::uint8_t TargetByte(std::uint8_t modeIndex, ChannelId channel) {
    return static_cast<std::uint8_t>((ModeCode(modeIndex) << 4) | ChannelCode(channel));
}

DeviceValue EncodeValue(double v) {
    DeviceValue out;
    // 0xB1 for any negative value, -0.0 included, else 0xB0; a NaN or infinity keeps only the
    // sign, with the other fields as DeviceValue initialises them.
    out.sign = std::signbit(v) ? 0xB1 : 0xB0;
    if (!std::isfinite(v)) return out;

    double integral = 0.0;
    const double fraction = std::modf(v, &integral);
    // The fraction goes through single precision first; that is what makes
    // 0.7f lose its last hundredth.
    const double narrowed = static_cast<double>(static_cast<float>(fraction));
    // Example: -3.25 splits into -3 and -0.25, giving hundredths 25, magnitude 3 (low 3, high 0)
    // and sign 0xB1.
    const double hundredths = std::trunc(std::fabs(narrowed) * 100.0);
    out.hundredths = static_cast<std::uint8_t>(std::clamp(hundredths, 0.0, 99.0));

    // fmod is exact, so this is the true low 16 bits of any finite magnitude,
    // and the conversion below is always in range.
    const auto magnitude = static_cast<std::uint32_t>(std::fmod(std::fabs(integral), 65536.0));
    out.low = static_cast<std::uint8_t>(magnitude & 0xFFu);
    out.high = static_cast<std::uint8_t>((magnitude >> 8) & 0xFFu);
    return out;
}

namespace {

DeviceValue CellValue(const ModeRecord& record, int n) {
    return EncodeValue(static_cast<double>(record.cell(n)));
}

}  // namespace

CommandFrame LevelFrame(const ModeRecord& record, std::uint8_t modeIndex, ChannelId c) {
    const DeviceValue level = CellValue(record, ChannelLayoutOf(c).levelCell);
    // The high magnitude byte is not sent, so a level's integer part travels modulo 256.
    const std::array<std::uint8_t, 4> body{TargetByte(modeIndex, c), level.sign, level.low, level.hundredths};
    return CommandFrame(FrameKind::Level, body);
}

CommandFrame EqBandFrame(const ModeRecord& record, std::uint8_t modeIndex, ChannelId c, int band) {
    const ChannelLayout& layout = ChannelLayoutOf(c);
    const DeviceValue gain = CellValue(record, layout.gainCell(band));
    const DeviceValue frequency = CellValue(record, layout.frequencyCell(band));
    const DeviceValue q = CellValue(record, layout.qCell(band));
    // Gain keeps its sign but loses its high byte, frequency sends both magnitude bytes, and Q
    // goes unsigned without a high byte.
    const std::array<std::uint8_t, 10> body{TargetByte(modeIndex, c),
                                            static_cast<std::uint8_t>(band),
                                            gain.sign,
                                            gain.low,
                                            gain.hundredths,
                                            frequency.high,
                                            frequency.low,
                                            frequency.hundredths,
                                            q.low,
                                            q.hundredths};
    return CommandFrame(FrameKind::EqBand, body);
}

CommandFrame ChannelResetFrame(std::uint8_t modeIndex, ChannelId c) {
    const std::array<std::uint8_t, 2> body{TargetByte(modeIndex, c), 0x01};
    return CommandFrame(FrameKind::ChannelReset, body);
}

namespace {

CommandFrame FilterFrame(FrameKind kind, const ModeRecord& record, std::uint8_t modeIndex, ChannelId c,
                         const std::optional<CrossoverCells>& filter) {
    // filter is dereferenced unchecked; both callers pass it only after testing it.
    const DeviceValue frequency = CellValue(record, filter->frequency);
    const DeviceValue type = CellValue(record, filter->type);
    // Only the low byte of the type's integer part is sent.
    const std::array<std::uint8_t, 5> body{TargetByte(modeIndex, c), frequency.high, frequency.low,
                                           frequency.hundredths, type.low};
    return CommandFrame(kind, body);
}

}  // namespace

std::optional<CommandFrame> HighPassFrame(const ModeRecord& record, std::uint8_t modeIndex, ChannelId c) {
    const std::optional<CrossoverCells>& filter = ChannelLayoutOf(c).highPass;
    if (!filter) return std::nullopt;
    return FilterFrame(FrameKind::HighPass, record, modeIndex, c, filter);
}

std::optional<CommandFrame> LowPassFrame(const ModeRecord& record, std::uint8_t modeIndex, ChannelId c) {
    const std::optional<CrossoverCells>& filter = ChannelLayoutOf(c).lowPass;
    if (!filter) return std::nullopt;
    return FilterFrame(FrameKind::LowPass, record, modeIndex, c, filter);
}

CommandFrame LimiterFrame(const ModeRecord& record, std::uint8_t modeIndex, ChannelId c) {
    const std::array<int, kLimiterRows>& cells = ChannelLayoutOf(c).limiterCells;
    // Only the threshold carries a sign; the ratio sends its low byte, attack and release their
    // full 16 bits, and no value sends hundredths.
    const DeviceValue threshold = CellValue(record, cells[kThreshold]);
    const DeviceValue ratio = CellValue(record, cells[kRatio]);
    const DeviceValue attack = CellValue(record, cells[kAttack]);
    const DeviceValue release = CellValue(record, cells[kRelease]);
    const std::array<std::uint8_t, 8> body{TargetByte(modeIndex, c),
                                           threshold.sign,
                                           threshold.low,
                                           ratio.low,
                                           attack.high,
                                           attack.low,
                                           release.high,
                                           release.low};
    return CommandFrame(FrameKind::Limiter, body);
}

CommandFrame DelayFrame(const ModeRecord& record, std::uint8_t modeIndex) {
    // delayCell is dereferenced unchecked on the input channel's layout, and the target byte
    // always uses input channel code 0.
    const DeviceValue delay = CellValue(record, *ChannelLayoutOf(ChannelId::Input).delayCell);
    const std::array<std::uint8_t, 3> body{TargetByte(modeIndex, ChannelId::Input), delay.low,
                                           delay.hundredths};
    return CommandFrame(FrameKind::Delay, body);
}

std::optional<CommandFrame> MuteFrame(const ModeRecord& record, std::uint8_t modeIndex, ChannelId c) {
    const std::optional<int> muteCell = ChannelLayoutOf(c).muteCell;
    if (!muteCell) return std::nullopt;
    // The cell is offset by 2 before encoding: 0 sends 2, 1 sends 3, -1 sends 1.
    const DeviceValue mute = EncodeValue(static_cast<double>(record.cell(*muteCell)) + 2.0);
    const std::array<std::uint8_t, 2> body{TargetByte(modeIndex, c), mute.low};
    return CommandFrame(FrameKind::Mute, body);
}

CommandFrame PhaseLocationFrame(const ModeRecord& record, std::uint8_t modeIndex, ChannelId c) {
    const DeviceValue value = CellValue(record, ChannelLayoutOf(c).phaseLocationCell);
    const std::array<std::uint8_t, 2> body{TargetByte(modeIndex, c), value.low};
    return CommandFrame(FrameKind::PhaseLocation, body);
}

CommandFrame ModeRecallFrame(int modeNumber) {
    // The mode number keeps only its low byte: 257 would send 1.
    const std::array<std::uint8_t, 1> body{static_cast<std::uint8_t>(modeNumber)};
    return CommandFrame(FrameKind::ModeRecall, body);
}

CommandFrame HandshakeFrame() {
    const std::array<std::uint8_t, 1> body{0x04};
    return CommandFrame(FrameKind::Handshake, body);
}

CommandFrame UploadFrame() {
    const std::array<std::uint8_t, 1> body{0x05};
    return CommandFrame(FrameKind::Upload, body);
}

// Start and end of a download share FrameKind::DownloadMark and differ only in the body byte, 0x07
// or 0x08.
CommandFrame DownloadStartFrame() {
    const std::array<std::uint8_t, 1> body{0x07};
    return CommandFrame(FrameKind::DownloadMark, body);
}

CommandFrame DownloadEndFrame() {
    const std::array<std::uint8_t, 1> body{0x08};
    return CommandFrame(FrameKind::DownloadMark, body);
}

}  // namespace velotune::protocol
