/*
 * StoreHost forwards the link queries to the link and applies writes straight to the store. It
 * then flushes the block of each channel that had a mute cell written; MuteChannels builds that
 * channel mask.
 */
#include "tune/TuneHost.h"

#include "engine/Link.h"
#include "model/ChannelLayout.h"

namespace velotune::tune {

bool StoreHost::connected() const { return link_.connected(); }
bool StoreHost::sendingChanges() const { return link_.sendingChanges(); }

// The kind is ignored because this host keeps no undo steps, and a direct store edit never
// refuses, so this always returns true.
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
        const std::optional<CellRole> role = RoleOfCell(w.cell);
        // Cells with no role, or with a role other than a mute, add no bit.
        if (role && role->setting == Setting::Mute) channels |= 1u << static_cast<int>(role->channel);
    }
    return channels;
}

}  // namespace velotune::tune
