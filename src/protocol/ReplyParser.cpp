#include "protocol/ReplyParser.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "protocol/Frames.h"
#include "protocol/LineValues.h"
#include "model/ChannelLayout.h"
#include "model/ParameterStore.h"

namespace velotune::protocol {

namespace {

// Byte positions count from the first 0xAA.
std::uint32_t RawFloatAt(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// A band value or crossover frequency that is a table entry's form on the
// line stands for that entry; any other value keeps its bits.
std::uint32_t ReportedFloatAt(std::span<const std::uint8_t> b, std::size_t at, int cell) {
    const std::uint32_t raw = RawFloatAt(b, at);
    const std::optional<float> entry = TableEntryReported(cell, std::bit_cast<float>(raw));
    return entry ? std::bit_cast<std::uint32_t>(*entry) : raw;
}
std::uint32_t ByteAt(std::span<const std::uint8_t> b, std::size_t at) {
    return std::bit_cast<std::uint32_t>(static_cast<float>(b[at]));
}
std::uint32_t WordAt(std::span<const std::uint8_t> b, std::size_t at) {
    return std::bit_cast<std::uint32_t>(static_cast<float>(b[at] << 8 | b[at + 1]));
}

// How many bytes from the start a kind's tests and table use. A frame of a
// kind whose checksum is checked is used whole (see NeedsWholeFrame).
std::optional<std::size_t> BytesUsedBy(std::uint8_t kind) {
    switch (static_cast<FrameKind>(kind)) {
    case FrameKind::Level: return 9;
    case FrameKind::EqBand: return 18;
    case FrameKind::HighPass:
    case FrameKind::LowPass: return 10;
    case FrameKind::Limiter: return 14;
    case FrameKind::Delay: return 9;
    case FrameKind::Mute:
    case FrameKind::PhaseLocation: return 6;
    case FrameKind::ModeRecall: return 5;
    case FrameKind::Handshake:
    case FrameKind::Upload: return 6;
    case FrameKind::ChannelReset:
    case FrameKind::DownloadMark: return std::nullopt;
    }
    return std::nullopt;
}

// The settings and the mode report change what is stored, so a byte the line
// damaged must not get in: they are taken only whole and with the sum right.
// The handshake answer and the upload notices are fixed frames, recognised by
// their checksum byte itself.
bool NeedsWholeFrame(std::uint8_t kind) {
    const auto k = static_cast<FrameKind>(kind);
    return k != FrameKind::Handshake && k != FrameKind::Upload && BytesUsedBy(kind).has_value();
}

// Bytes the reader must have before it can act on the frame `b` begins.
std::optional<std::size_t> BytesNeeded(std::span<const std::uint8_t> b) {
    const auto used = BytesUsedBy(b[2]);
    if (!used || !NeedsWholeFrame(b[2])) return used;
    if (b.size() < 4) return std::size_t{4};
    return std::max(*used, ExpectedFrameLength(b));
}

struct Target {
    int record;
    int channel;  // ChannelId
};

// High nibble 0 and 1 both address record 0; 5 and above, or a channel code
// outside the table, address nothing.
std::optional<Target> DecodeTarget(std::uint8_t target) {
    const int modeNibble = target >> 4;
    if (modeNibble > 4) return std::nullopt;
    const auto channel = ChannelOfCode(static_cast<std::uint8_t>(target & 0x0F));
    if (!channel) return std::nullopt;
    return Target{modeNibble > 0 ? modeNibble - 1 : 0, static_cast<int>(*channel)};
}

ReplyAction Store(int record, std::initializer_list<CellWrite> cells) {
    ReplyAction a;
    a.kind = ReplyAction::Kind::StoreCells;
    a.record = record;
    for (const CellWrite& w : cells) a.cells[static_cast<std::size_t>(a.cellCount++)] = w;
    return a;
}

ReplyAction Of(ReplyAction::Kind kind) {
    ReplyAction a;
    a.kind = kind;
    return a;
}

// A crossover report for a channel without that filter stores nothing.
ReplyAction FilterReply(int record, std::span<const std::uint8_t> b,
                        const std::optional<CrossoverCells>& filter) {
    if (!filter) return {};
    return Store(record, {{filter->frequency, ReportedFloatAt(b, 5, filter->frequency)},
                          {filter->type, ByteAt(b, 9)}});
}

ReplyAction ParameterReply(std::span<const std::uint8_t> b) {
    const auto target = DecodeTarget(b[4]);
    if (!target) return {};
    const ChannelLayout& layout = ChannelLayoutOf(static_cast<ChannelId>(target->channel));
    const int m = target->record;
    switch (static_cast<FrameKind>(b[2])) {
    case FrameKind::Level: return Store(m, {{layout.levelCell, RawFloatAt(b, 5)}});
    case FrameKind::EqBand: {
        const int band = b[5];
        if (band >= kBandCount) return {};
        const int gain = layout.gainCell(band);
        const int frequency = layout.frequencyCell(band);
        const int q = layout.qCell(band);
        return Store(m, {{gain, ReportedFloatAt(b, 6, gain)},
                         {frequency, ReportedFloatAt(b, 10, frequency)},
                         {q, ReportedFloatAt(b, 14, q)}});
    }
    case FrameKind::HighPass: return FilterReply(m, b, layout.highPass);
    case FrameKind::LowPass: return FilterReply(m, b, layout.lowPass);
    case FrameKind::Limiter: {
        const std::array<int, kLimiterRows>& cells = layout.limiterCells;
        return Store(m, {{cells[kThreshold], RawFloatAt(b, 5)},
                         {cells[kRatio], ByteAt(b, 9)},
                         {cells[kAttack], WordAt(b, 10)},
                         {cells[kRelease], WordAt(b, 12)}});
    }
    case FrameKind::Delay:
        if (!layout.delayCell) return {};
        return Store(m, {{*layout.delayCell, RawFloatAt(b, 5)}});
    case FrameKind::Mute:
        if (!layout.muteCell) return {};
        return Store(m, {{*layout.muteCell, ByteAt(b, 5)}});  // as received: 2 or 3
    case FrameKind::PhaseLocation: return Store(m, {{layout.phaseLocationCell, ByteAt(b, 5)}});
    default: return {};
    }
}

}  // namespace

bool StartsLikeFrame(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes[0] != kFrameStart0) return false;
    return bytes.size() < 2 || bytes[1] == kFrameStart1;
}

bool LacksBytesItsKindUses(std::span<const std::uint8_t> bytes) {
    if (!StartsLikeFrame(bytes)) return false;
    if (bytes.size() < 3) return true;
    const auto needed = BytesNeeded(bytes);
    return needed && bytes.size() < *needed;
}

std::size_t ExpectedFrameLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return 4;
    return static_cast<std::size_t>(bytes[3]) + kFrameOverhead;
}

ReplyAction ParseReply(std::span<const std::uint8_t> b) {
    if (b.size() < 4 || b[0] != kFrameStart0 || b[1] != kFrameStart1) return {};
    const auto used = BytesUsedBy(b[2]);
    if (!used || b.size() < *used) return {};
    if (NeedsWholeFrame(b[2])) {
        const std::size_t length = ExpectedFrameLength(b);
        if (b.size() < length) return {};
        if (Checksum(b.first(length - 1)) != b[length - 1]) return Of(ReplyAction::Kind::Damaged);
        if (length < *used) return {};  // too short for its kind: not a frame of ours
    }

    switch (static_cast<FrameKind>(b[2])) {
    case FrameKind::ModeRecall:
        if (b[3] != 1 || b[4] > 3) return {};
        {
            ReplyAction a = Of(ReplyAction::Kind::SetModeIndex);
            a.modeIndex = ModeIndexOfBank(b[4]);
            return a;
        }
    case FrameKind::Handshake:
        // 0x68 is the frame's checksum; that byte, not a computed sum, is compared.
        if (b[3] == 1 && b[4] == 0x04 && b[5] == 0x68) return Of(ReplyAction::Kind::HandshakeAnswered);
        return {};
    case FrameKind::Upload:
        if (b[3] != 1) return {};
        if (b[5] == 0x6A) return Of(ReplyAction::Kind::UploadStarted);
        if (b[5] == 0x6B) return Of(ReplyAction::Kind::UploadFinished);
        return {};
    default: return ParameterReply(b);
    }
}

}  // namespace velotune::protocol
