#pragma once
// What an equaliser file can reach on each channel: its ten bands (the locked
// band of the channel's layout excepted), the crossover filters the layout
// gives it, and its level. Constant tables; any thread.

#include <optional>

#include "model/ChannelLayout.h"

namespace velotune::eq {

// Where a band goes back to when it is not used: the channel's reset
// frequency, Q 0.7 and 0 dB.
inline constexpr float kResetQ = 0.7f;

// The only crossover type a high-pass or low-pass line of an EQ file stands
// for: "12dB Butterworth".
inline constexpr int kButterworth12TypeCode = 3;

// The channel whose page shows this cell: a band, crossover, or level cell.
// Limiter, delay, switches and spare cells give nullopt.
std::optional<ChannelId> EqChannelOfCell(int cell);

}  // namespace velotune::eq
