/*
 * Simulates the processor's receiving side. feed gathers incoming bytes in pending_, takes each
 * complete frame with a matching checksum from its head, and hands the frame to act. act either
 * queues reply frames for a control command or decodes a setting into modes_ for the mode and
 * channel the frame names. Accepted frames are kept in frames_; bytes that cannot start a frame
 * are dropped one at a time and counted, and all of this state carries over between calls.
 */
#include "sim/ProcessorModel.h"

#include <algorithm>

#include "model/ChannelLayout.h"

namespace velotune::sim {

namespace {

constexpr std::uint8_t kPlus = 0xB0;
// Largest body a length byte may announce; any larger claim is treated as noise.
constexpr int kMaxBody = 32;

}  // namespace

ProcessorModel::ProcessorModel(const ModeBankValues& modes) : modes_(modes) {}

// These are body lengths, not frame lengths: feed adds five bytes for the start mark, kind, length
// byte and checksum, so a level command needs a 9-byte frame.
int ProcessorModel::commandLength(std::uint8_t kindCode) {
    switch (kindCode) {
    case kind::kLevel: return 4;
    case kind::kEqBand: return 10;
    case kind::kChannelReset:
    case kind::kMute:
    case kind::kPhaseLocation: return 2;
    case kind::kHighPass:
    case kind::kLowPass: return 5;
    case kind::kLimiter: return 8;
    case kind::kDelay: return 3;
    case kind::kModeRecall:
    case kind::kHandshake:
    case kind::kUpload:
    case kind::kDownloadMark: return 1;
    default: return -1;  // not ours: any length, recorded and ignored
    }
}

std::vector<Bytes> ProcessorModel::feed(std::span<const std::uint8_t> bytes, Clock::time_point now) {
    std::vector<Bytes> replies;
    if (!bytes.empty()) {
        // The clock starts only when the buffer goes from empty to holding bytes. Later pieces of
        // the same frame do not restart it, so a frame that trickles in is timed from its first
        // byte, or from the last drop or completed frame.
        if (pending_.empty()) pendingSince_ = now;
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    }
    // Each drop removes only the first byte, so a real start mark one byte further on is still
    // found. The drop also restarts the stale clock for the new head.
    auto dropOne = [&] {
        pending_.erase(pending_.begin());
        ++discarded_;
        pendingSince_ = now;
    };
    // A frame that stopped arriving is noise: its start mark must not hide what follows.
    auto waitOrGiveUp = [&] {
        if (now - pendingSince_ <= kStaleFrame) return false;
        dropOne();
        return true;
    };

    while (!pending_.empty()) {
        // A lone AA is kept, since its second byte may come in the next piece.
        if (pending_[0] != 0xAA || (pending_.size() >= 2 && pending_[1] != 0xAF)) {
            dropOne();
            continue;
        }
        if (pending_.size() < 4) {
            if (waitOrGiveUp()) continue;
            break;
        }
        // expected is -1 for unknown kinds, which then pass with any length from 1 to kMaxBody.
        const int expected = commandLength(pending_[2]);
        const int length = pending_[3];
        if (length == 0 || length > kMaxBody || (expected > 0 && length != expected)) {
            dropOne();
            continue;
        }
        // For example, an EQ band (length 10) needs 15 bytes, with the checksum at index 14 taken
        // over the first 14.
        const std::size_t size = static_cast<std::size_t>(length) + 5;
        if (pending_.size() < size) {
            if (waitOrGiveUp()) continue;
            break;
        }
        if (FrameChecksum(std::span(pending_).first(size - 1)) != pending_[size - 1]) {
            dropOne();
            continue;
        }
        // The frame is copied out before the erase. act runs before the frame is recorded, so
        // replies come out in frame order.
        Bytes frame(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        pendingSince_ = now;
        act(frame, replies);
        frames_.push_back({std::move(frame), now});
    }
    return replies;
}

void ProcessorModel::act(const Bytes& f, std::vector<Bytes>& replies) {
    const std::uint8_t kindCode = f[2];
    // Every accepted frame has at least one body byte, so b[0] is always readable; deeper reads
    // rely on the length byte having matched commandLength.
    const std::uint8_t* b = f.data() + 4;  // body; b[0] is the TargetByte where there is one
    switch (kindCode) {
    case kind::kHandshake:
        if (b[0] == 0x04) replies.push_back(HandshakeAnswer());
        return;
    case kind::kUpload:
        if (b[0] != 0x05) return;
        replies.push_back(UploadStartNotice());
        for (Bytes& frame : UploadSettingFrames(modes_)) replies.push_back(std::move(frame));
        replies.push_back(UploadEndNotice());
        return;
    case kind::kModeRecall:
        if (b[0] < kModeCount) currentMode_ = b[0];
        return;
    case kind::kDownloadMark:
        if (b[0] == 0x07) downloading_ = true;
        if (b[0] == 0x08) downloading_ = false;
        return;
    default: break;
    }
    // Only kind codes up to kPhaseLocation are decoded as settings; unknown kinds that feed
    // accepted end here.
    if (kindCode > kind::kPhaseLocation) return;

    // The high nibble of b[0] holds mode + 1 and the low nibble a channel wire code. For example,
    // 0x23 gives mode 1 and ChannelOfWireCode(3), while a high nibble of 0 gives -1 and the
    // command is ignored.
    const int mode = (b[0] >> 4) - 1;
    const int c = ChannelOfWireCode(b[0] & 0x0F);
    if (mode < 0 || mode >= kModeCount || c < 0) return;
    const ChannelLayout& layout = ChannelLayoutOf(static_cast<ChannelId>(c));
    switch (kindCode) {
    case kind::kLevel: store(mode, layout.levelCell, DecodeCommandValue(b[1], 0, b[2], b[3])); break;
    case kind::kEqBand:
        if (b[1] >= kBandCount) return;
        store(mode, layout.gainCell(b[1]), DecodeCommandValue(b[2], 0, b[3], b[4]));
        store(mode, layout.frequencyCell(b[1]), DecodeCommandValue(kPlus, b[5], b[6], b[7]));
        store(mode, layout.qCell(b[1]), DecodeCommandValue(kPlus, 0, b[8], b[9]));
        break;
    case kind::kChannelReset:
        if (b[1] == 0x01) resetChannel(mode, c);
        break;
    case kind::kHighPass:
        if (!layout.highPass) return;
        store(mode, layout.highPass->frequency, DecodeCommandValue(kPlus, b[1], b[2], b[3]));
        store(mode, layout.highPass->type, b[4]);
        break;
    case kind::kLowPass:
        if (!layout.lowPass) return;
        store(mode, layout.lowPass->frequency, DecodeCommandValue(kPlus, b[1], b[2], b[3]));
        store(mode, layout.lowPass->type, b[4]);
        break;
    case kind::kLimiter:
        store(mode, layout.limiterCells[kThreshold], DecodeCommandValue(b[1], 0, b[2], 0));
        store(mode, layout.limiterCells[kRatio], b[3]);
        // Attack and release are big-endian 16-bit values: bytes 0x01 and 0x2C give 300.
        store(mode, layout.limiterCells[kAttack], static_cast<float>((b[4] << 8) | b[5]));
        store(mode, layout.limiterCells[kRelease], static_cast<float>((b[6] << 8) | b[7]));
        break;
    case kind::kDelay:
        if (!layout.delayCell) return;
        store(mode, *layout.delayCell, DecodeCommandValue(kPlus, 0, b[1], b[2]));
        break;
    case kind::kMute:
        // The command carries the cell plus 2 (2 = sounding, 3 = muted).
        if (!layout.muteCell) return;
        store(mode, *layout.muteCell, static_cast<float>(b[1]) - 2.0f);
        break;
    case kind::kPhaseLocation: store(mode, layout.phaseLocationCell, b[1]); break;
    default: break;
    }
}

// A reset returns the channel's bands to the program's reset values, which are
// the factory band frequencies with gain 0 and Q 0.7.
void ProcessorModel::resetChannel(int mode, int channel) {
    const ChannelLayout& layout = ChannelLayoutOf(static_cast<ChannelId>(channel));
    // The factory record is built once per reset, and only its band frequency cells are read, at
    // the same cell numbers as in the live mode.
    const CellValues factory = FactoryMode(0);
    for (int band = 0; band < kBandCount; ++band) {
        store(mode, layout.gainCell(band), 0.0f);
        const int frequency = layout.frequencyCell(band);
        store(mode, frequency, factory[static_cast<std::size_t>(frequency)]);
        store(mode, layout.qCell(band), 0.7f);
    }
}

}  // namespace velotune::sim
