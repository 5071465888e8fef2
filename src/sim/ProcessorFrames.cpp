/*
 * Builds the frames the simulated processor sends and decodes the values the program's commands
 * carry. Every frame passes through MakeFrame, which adds the header, kind code, body length and a
 * sum-of-bytes checksum. The reply helpers only assemble bodies from a target byte and cell
 * values, turned into little-endian floats, clamped bytes or high-byte-first words.
 * UploadSettingFrames walks each mode and channel in a fixed order, asking the channel's layout
 * which cells and optional sections it has.
 */
#include "sim/ProcessorFrames.h"

#include <algorithm>
#include <array>
#include <bit>

#include "model/ChannelLayout.h"

namespace velotune::sim {

namespace {

std::uint8_t TargetOf(int mode, int channel) {
    // Mode number counted from 1 in the high nibble, wire channel code in the low nibble: mode 0
    // on channel index 1 gives (1 << 4) | 2 = 0x12.
    return static_cast<std::uint8_t>(((mode + 1) << 4) | WireCodeOfChannel(channel));
}

void AppendFloat(Bytes& out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // The lowest byte goes first whatever the host byte order, because the shifts act on the
    // integer value.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

void AppendWord(Bytes& out, float value) {
    const std::uint16_t word = CellWord(value);
    out.push_back(static_cast<std::uint8_t>(word >> 8));
    out.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

Bytes Frame(std::uint8_t kindCode, const Bytes& body) { return MakeFrame(kindCode, body); }

Bytes FloatFrame(std::uint8_t kindCode, std::uint8_t target, float value) {
    Bytes body{target};
    AppendFloat(body, value);
    return Frame(kindCode, body);
}

Bytes ByteFrame(std::uint8_t kindCode, std::uint8_t target, float value) {
    return Frame(kindCode, {target, CellByte(value)});
}

Bytes FilterFrame(std::uint8_t kindCode, std::uint8_t target, float frequency, float type) {
    Bytes body{target};
    AppendFloat(body, frequency);
    body.push_back(CellByte(type));
    return Frame(kindCode, body);
}

// The body is target + float + byte + two words = 10 bytes, so the whole frame is 15 bytes.
Bytes LimiterReply(const CellValues& v, std::uint8_t target, const ChannelLayout& layout) {
    const std::array<int, kLimiterRows>& cells = layout.limiterCells;
    Bytes body{target};
    AppendFloat(body, v[cells[kThreshold]]);
    body.push_back(CellByte(v[cells[kRatio]]));
    AppendWord(body, v[cells[kAttack]]);
    AppendWord(body, v[cells[kRelease]]);
    return Frame(kind::kLimiter, body);
}

// The body is the target, the band index and three floats: 14 bytes, 19 with the frame around it.
Bytes EqBandReply(const CellValues& v, std::uint8_t target, const ChannelLayout& layout, int band) {
    Bytes body{target, static_cast<std::uint8_t>(band)};
    AppendFloat(body, v[layout.gainCell(band)]);
    AppendFloat(body, v[layout.frequencyCell(band)]);
    AppendFloat(body, v[layout.qCell(band)]);
    return Frame(kind::kEqBand, body);
}

Bytes CrossoverReply(std::uint8_t kindCode, const CellValues& v, std::uint8_t target,
                     const CrossoverCells& filter) {
    return FilterFrame(kindCode, target, v[filter.frequency], v[filter.type]);
}

}  // namespace

float DecodeCommandValue(std::uint8_t sign, std::uint8_t high, std::uint8_t low, std::uint8_t hundredths) {
    // The sum is computed in double before rounding to float. Example: sign 0xB1, high 0x01, low
    // 0x2C, hundredths 50 give 300 + 0.50, negated to -300.5; any other sign byte leaves the value
    // positive.
    const double magnitude = static_cast<double>((high << 8) | low) + hundredths / 100.0;
    return static_cast<float>(sign == kNegativeSign ? -magnitude : magnitude);
}

int ChannelOfWireCode(int code) {
    // Codes 1 and 2 swap relative to the channel indices, so this table is its own inverse and
    // agrees with WireCodeOfChannel; codes outside 0..2 give -1.
    static constexpr std::array<int, 3> kChannels{0, 2, 1};
    return code >= 0 && code < 3 ? kChannels[code] : -1;
}

std::uint8_t WireCodeOfChannel(int channel) {
    static constexpr std::array<std::uint8_t, 3> kCodes{0, 2, 1};
    return kCodes[channel];
}

std::uint8_t FrameChecksum(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    // Only the low eight bits of the sum are kept: AA AF 0A 01 04 sum to 0x168, giving 0x68.
    return static_cast<std::uint8_t>(sum & 0xFF);
}

Bytes MakeFrame(std::uint8_t kindCode, std::span<const std::uint8_t> body) {
    // The frame adds five bytes around the body (two header bytes, kind, length, checksum), and
    // the checksum covers every byte before it, header included.
    Bytes out(body.size() + 5);
    out[0] = 0xAA;
    out[1] = 0xAF;
    out[2] = kindCode;
    out[3] = static_cast<std::uint8_t>(body.size());
    std::copy(body.begin(), body.end(), out.begin() + 4);
    out.back() = FrameChecksum(std::span(out).first(out.size() - 1));
    return out;
}

Bytes HandshakeAnswer() { return Frame(kind::kHandshake, {0x04}); }
Bytes UploadStartNotice() { return Frame(kind::kUpload, {0x05}); }
Bytes UploadEndNotice() { return Frame(kind::kUpload, {0x06}); }
Bytes ModeReport(std::uint8_t modeNumber) { return Frame(kind::kModeRecall, {modeNumber}); }

std::uint8_t CellByte(float value) {
    if (!(value > 0.0f)) return 0;  // NaN and negatives
    // Values truncate toward zero: 2.9 gives 2, 300 gives 255.
    return value >= 255.0f ? 255 : static_cast<std::uint8_t>(value);
}

std::uint16_t CellWord(float value) {
    if (!(value > 0.0f)) return 0;
    return value >= 65535.0f ? 65535 : static_cast<std::uint16_t>(value);
}

std::vector<Bytes> UploadSettingFrames(const ModeBankValues& modes) {
    std::vector<Bytes> out;
    out.reserve(45 * kModeCount);
    for (int m = 0; m < kModeCount; ++m) {
        const CellValues& v = modes[m];
        for (int c = 0; c < kChannelCount; ++c) {
            const ChannelLayout& layout = ChannelLayoutOf(static_cast<ChannelId>(c));
            const std::uint8_t target = TargetOf(m, c);
            // A channel's settings in the order the processor sends them, then its bands.
            out.push_back(ByteFrame(kind::kPhaseLocation, target, v[layout.phaseLocationCell]));
            if (layout.muteCell) out.push_back(ByteFrame(kind::kMute, target, v[*layout.muteCell]));
            if (layout.lowPass) out.push_back(CrossoverReply(kind::kLowPass, v, target, *layout.lowPass));
            out.push_back(FloatFrame(kind::kLevel, target, v[layout.levelCell]));
            if (layout.delayCell) out.push_back(FloatFrame(kind::kDelay, target, v[*layout.delayCell]));
            out.push_back(LimiterReply(v, target, layout));
            if (layout.highPass) out.push_back(CrossoverReply(kind::kHighPass, v, target, *layout.highPass));
            for (int band = 0; band < kBandCount; ++band) out.push_back(EqBandReply(v, target, layout, band));
        }
    }
    return out;
}

}  // namespace velotune::sim
