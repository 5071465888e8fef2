/*
 * Maps a cell number to the channel whose EQ page shows it, by the cell's role: only level, band
 * and crossover settings yield a channel.
 */
#include "eq/ChannelEq.h"

namespace velotune::eq {

std::optional<ChannelId> EqChannelOfCell(int n) {
    const std::optional<CellRole> role = RoleOfCell(n);
    if (!role) return std::nullopt;
    switch (role->setting) {
    case Setting::Level:
    case Setting::BandGain:
    case Setting::BandFrequency:
    case Setting::BandQ:
    case Setting::HighPassFrequency:
    case Setting::HighPassType:
    case Setting::LowPassFrequency:
    case Setting::LowPassType: return role->channel;
    default: return std::nullopt;
    }
}

}  // namespace velotune::eq
