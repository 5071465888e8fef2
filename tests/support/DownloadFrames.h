#pragma once
// The frames a download must write, in the order it must write them, built
// from the bank directly (not through the download code).

#include <vector>

#include "support/FakePort.h"
#include "protocol/Frames.h"

namespace velotune::testing {

inline Bytes BytesOf(const protocol::CommandFrame& f) { return Bytes(f.bytes().begin(), f.bytes().end()); }

inline std::vector<Bytes> ExpectedDownload(const ParameterStore& store) {
    std::vector<Bytes> out{BytesOf(protocol::DownloadStartFrame())};
    for (int k = 0; k < kModeCount; ++k) {
        const ModeRecord& r = store.bank[static_cast<std::size_t>(k)];
        const std::uint8_t m = ModeIndexOfBank(k);
        const auto bands = [&](ChannelId c) {
            for (int b = 0; b < kBandCount; ++b) out.push_back(BytesOf(protocol::EqBandFrame(r, m, c, b)));
        };
        out.push_back(BytesOf(protocol::PhaseLocationFrame(r, m, ChannelId::Input)));
        out.push_back(BytesOf(protocol::LimiterFrame(r, m, ChannelId::Input)));
        bands(ChannelId::Input);
        out.push_back(BytesOf(protocol::PhaseLocationFrame(r, m, ChannelId::TrebleOutput)));
        out.push_back(BytesOf(protocol::LevelFrame(r, m, ChannelId::TrebleOutput)));
        out.push_back(BytesOf(protocol::LimiterFrame(r, m, ChannelId::TrebleOutput)));
        out.push_back(BytesOf(*protocol::HighPassFrame(r, m, ChannelId::TrebleOutput)));
        bands(ChannelId::TrebleOutput);
        out.push_back(BytesOf(protocol::PhaseLocationFrame(r, m, ChannelId::BassOutput)));
        out.push_back(BytesOf(*protocol::LowPassFrame(r, m, ChannelId::BassOutput)));
        out.push_back(BytesOf(protocol::LevelFrame(r, m, ChannelId::BassOutput)));
        out.push_back(BytesOf(protocol::LimiterFrame(r, m, ChannelId::BassOutput)));
        out.push_back(BytesOf(*protocol::HighPassFrame(r, m, ChannelId::BassOutput)));
        bands(ChannelId::BassOutput);
    }
    out.push_back(BytesOf(protocol::DownloadEndFrame()));
    return out;
}

}  // namespace velotune::testing
