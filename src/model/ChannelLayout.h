#pragma once
// Which cells each channel has: its ten bands (one of them may be locked),
// its limiter rows, its crossover filters (none on the Input, a high-pass on
// the Treble Output, a high-pass and a low-pass on the Bass Output), its
// level, and where Reset puts its band frequencies. The pages, the EQ files,
// the response and the frame builders all read this one table.
//
// Constant tables; any thread may read them.

#include <array>
#include <optional>
#include <string_view>

#include "model/ParameterStore.h"

namespace velotune {

// A crossover filter's two cells.
struct CrossoverCells {
    int frequency;
    int type;
};

// The limiter's rows in the order they are shown, read and sent.
enum LimiterRow : int { kThreshold = 0, kRatio = 1, kAttack = 2, kRelease = 3 };
inline constexpr int kLimiterRows = 4;

struct ChannelLayout {
    ChannelId channel;
    std::string_view name;  // "Treble Output"
    int levelCell;
    std::array<int, kLimiterRows> limiterCells;
    // 0-based band whose controls are shown but never enabled, and that an
    // EQ file cannot reach; -1 when every band is free.
    int lockedBand;
    std::optional<CrossoverCells> highPass;
    std::optional<CrossoverCells> lowPass;
    // FrequencyTable indices of the band frequencies the factory modes have:
    // where a page starts, and where Reset (and an EQ import, for a band it
    // leaves unused) puts the bands back.
    std::array<int, kBandCount> resetFrequencyIndex;

    // The filters in graph order: 0 the high-pass, 1 the low-pass.
    int crossoverCount() const { return (highPass ? 1 : 0) + (lowPass ? 1 : 0); }
    const std::optional<CrossoverCells>& crossover(int filter) const { return filter == 0 ? highPass : lowPass; }
    float resetFrequency(int band) const;

    int gainCell(int band) const { return BandGainCell(static_cast<int>(channel), band + 1); }
    int frequencyCell(int band) const { return BandFrequencyCell(static_cast<int>(channel), band + 1); }
    int qCell(int band) const { return BandQCell(static_cast<int>(channel), band + 1); }
};

const ChannelLayout& ChannelLayoutOf(ChannelId channel);

}  // namespace velotune
