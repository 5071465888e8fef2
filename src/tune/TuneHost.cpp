#include "tune/TuneHost.h"

#include "engine/Link.h"

namespace velotune::tune {

bool StoreHost::connected() const { return link_.connected(); }
bool StoreHost::sendingChanges() const { return link_.sendingChanges(); }

bool StoreHost::write(const std::vector<eq::CellWrite>& writes, WriteKind) {
    for (const eq::CellWrite& w : writes) store_.editCell(w.cell, w.value);
    const unsigned mutes = MuteChannels(writes);
    for (int c = 0; c < kChannelCount; ++c) {
        if (mutes & (1u << c)) link_.flushBlock(static_cast<ChannelId>(c));
    }
    return true;
}

unsigned MuteChannels(const std::vector<eq::CellWrite>& writes) {
    unsigned channels = 0;
    for (const eq::CellWrite& w : writes) {
        if (w.cell == cell::kTrebleMute) channels |= 1u << static_cast<int>(ChannelId::TrebleOutput);
        if (w.cell == cell::kBassMute) channels |= 1u << static_cast<int>(ChannelId::BassOutput);
    }
    return channels;
}

}  // namespace velotune::tune
