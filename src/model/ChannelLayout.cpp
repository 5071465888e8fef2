#include "model/ChannelLayout.h"

#include "model/ValueTables.h"

namespace velotune {
namespace {

constexpr std::array<ChannelLayout, kChannelCount> kLayouts{{
    {ChannelId::Input, "Input", cell::kInputLevel,
     {cell::kInputLimiterThreshold, cell::kInputLimiterRatio, cell::kInputLimiterAttack,
      cell::kInputLimiterRelease},
     -1, std::nullopt, std::nullopt,
     {96, 132, 167, 203, 239, 275, 311, 347, 368, 383}},
    {ChannelId::TrebleOutput, "Treble Output", cell::kTrebleLevel,
     {cell::kTrebleLimiterThreshold, cell::kTrebleLimiterRatio, cell::kTrebleLimiterAttack,
      cell::kTrebleLimiterRelease},
     -1, CrossoverCells{cell::kTrebleHighPassFrequency, cell::kTrebleHighPassType}, std::nullopt,
     {239, 275, 311, 332, 347, 359, 368, 383, 389, 395}},
    {ChannelId::BassOutput, "Bass Output", cell::kBassLevel,
     {cell::kBassLimiterThreshold, cell::kBassLimiterRatio, cell::kBassLimiterAttack, cell::kBassLimiterRelease},
     1, CrossoverCells{cell::kBassHighPassFrequency, cell::kBassHighPassType},
     CrossoverCells{cell::kBassLowPassFrequency, cell::kBassLowPassType},
     {59, 96, 132, 167, 203, 239, 275, 311, 347, 383}},
}};

}  // namespace

float ChannelLayout::resetFrequency(int band) const {
    return FrequencyTable[static_cast<std::size_t>(resetFrequencyIndex[static_cast<std::size_t>(band)])];
}

const ChannelLayout& ChannelLayoutOf(ChannelId channel) { return kLayouts[static_cast<std::size_t>(channel)]; }

}  // namespace velotune
