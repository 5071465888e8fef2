/*
 * Builds, straight from the bank, the byte frames a full download is expected to send: a start
 * frame, then each bank mode in bank order, then an end frame. Within a mode the input, treble
 * output and bass output follow one another, each with its own fixed frame order.
 */
#pragma once
// The frames a download must write, in the order it must write them, built
// from the bank directly (not through the download code).

#include <vector>

#include "link/FakePort.h"
#include "link/Frames.h"

namespace velotune::link::testing {

// Copies the frame's bytes into a plain Bytes value, so sequences compare as bytes.
inline Bytes BytesOf(const CommandFrame& f) { return Bytes(f.bytes().begin(), f.bytes().end()); }

inline std::vector<Bytes> ExpectedDownload(const ParameterStore& store) {
    std::vector<Bytes> out{BytesOf(DownloadStartFrame())};
    for (int k = 0; k < kModeCount; ++k) {
        const ModeRecord& r = store.bank[static_cast<std::size_t>(k)];
        const std::uint8_t m = ModeIndexOfBank(k);
        const auto bands = [&](ChannelId c) {
            for (int b = 0; b < kBandCount; ++b) out.push_back(BytesOf(EqBandFrame(r, m, c, b)));
        };
        // The input gets no level or filter frame; treble sends level, limiter and then high-pass,
        // while bass puts its low-pass before the level.
        out.push_back(BytesOf(PhaseLocationFrame(r, m, ChannelId::Input)));
        out.push_back(BytesOf(LimiterFrame(r, m, ChannelId::Input)));
        bands(ChannelId::Input);
        out.push_back(BytesOf(PhaseLocationFrame(r, m, ChannelId::TrebleOutput)));
        out.push_back(BytesOf(LevelFrame(r, m, ChannelId::TrebleOutput)));
        out.push_back(BytesOf(LimiterFrame(r, m, ChannelId::TrebleOutput)));
        out.push_back(BytesOf(*HighPassFrame(r, m, ChannelId::TrebleOutput)));
        bands(ChannelId::TrebleOutput);
        out.push_back(BytesOf(PhaseLocationFrame(r, m, ChannelId::BassOutput)));
        out.push_back(BytesOf(*LowPassFrame(r, m, ChannelId::BassOutput)));
        out.push_back(BytesOf(LevelFrame(r, m, ChannelId::BassOutput)));
        out.push_back(BytesOf(LimiterFrame(r, m, ChannelId::BassOutput)));
        out.push_back(BytesOf(*HighPassFrame(r, m, ChannelId::BassOutput)));
        bands(ChannelId::BassOutput);
    }
    out.push_back(BytesOf(DownloadEndFrame()));
    return out;
}

}  // namespace velotune::link::testing
