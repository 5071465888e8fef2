#include "eq/ChannelEq.h"

namespace velotune::eq {
namespace {

const std::array<ChannelEq, kChannelCount> kChannels{{
    {ChannelId::Input, "Input", cell::kInputLevel, -1, std::nullopt, std::nullopt},
    {ChannelId::TrebleOutput, "Treble Output", cell::kTrebleLevel, -1,
     CrossoverCells{cell::kTrebleHighPassFrequency, cell::kTrebleHighPassType}, std::nullopt},
    {ChannelId::BassOutput, "Bass Output", cell::kBassLevel, 1,
     CrossoverCells{cell::kBassHighPassFrequency, cell::kBassHighPassType},
     CrossoverCells{cell::kBassLowPassFrequency, cell::kBassLowPassType}},
}};

}  // namespace

const ChannelEq& ChannelEqOf(ChannelId channel) { return kChannels[static_cast<std::size_t>(channel)]; }

float ResetFrequency(ChannelId channel, int band) {
    // Reset puts every band back where the factory modes have it.
    static const CellValues factory = FactoryMode(0);
    return factory[static_cast<std::size_t>(BandFrequencyCell(static_cast<int>(channel), band + 1))];
}

std::optional<ChannelId> EqChannelOfCell(int n) {
    for (const ChannelEq& c : kChannels) {
        const int id = static_cast<int>(c.channel);
        if (n == c.levelCell || (n >= BandGainCell(id, 1) && n <= BandQCell(id, kBandCount))) return c.channel;
        for (const auto& filter : {c.highPass, c.lowPass}) {
            if (filter && (n == filter->frequency || n == filter->type)) return c.channel;
        }
    }
    return std::nullopt;
}

}  // namespace velotune::eq
