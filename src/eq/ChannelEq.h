#pragma once
// What an equaliser file can reach on each channel: its ten bands (the Bass
// Output's band 2 is locked, as on its page), the crossover filters it has,
// and its level. Constant tables; any thread.

#include <array>
#include <optional>
#include <string_view>

#include "model/ParameterStore.h"

namespace velotune::eq {

// A crossover filter's two cells.
struct CrossoverCells {
    int frequency;
    int type;
};

struct ChannelEq {
    ChannelId channel;
    std::string_view name;  // "Treble Output"
    int levelCell;
    // 0-based band that the channel's page never lets the user change, or -1.
    int lockedBand;
    std::optional<CrossoverCells> highPass;
    std::optional<CrossoverCells> lowPass;
};

const ChannelEq& ChannelEqOf(ChannelId channel);

// Where a band goes back to when it is not used: the channel's reset
// frequency (the factory one), Q 0.7 and 0 dB.
float ResetFrequency(ChannelId channel, int band);  // band 0..9
inline constexpr float kResetQ = 0.7f;

// The only crossover type a high-pass or low-pass line of an EQ file stands
// for: "12dB Butterworth".
inline constexpr int kButterworth12TypeCode = 3;

// The channel whose page shows this cell: a band, crossover, or level cell.
// Limiter, delay, switches and spare cells give nullopt.
std::optional<ChannelId> EqChannelOfCell(int cell);

}  // namespace velotune::eq
