#pragma once
// Which cell is what. The processor holds its settings in 120 cells; each
// channel's row below names every cell the channel has: its level, its ten
// bands (gain, frequency and Q side by side), its limiter, the Input's delay,
// an output's mute, an output's phase or the Input's location, and its
// crossover filters (none on the Input, a high-pass on the Treble Output, a
// high-pass and a low-pass on the Bass Output). RoleOfCell reads the table
// backwards, and the limits of the values these cells hold stand beside it.
// The store, the frames and the reply parser, the change sender, the pages,
// the EQ files, the response, the simulator and the command-line tool all
// read this one table.
//
// Constant tables; any thread may read them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velotune {

inline constexpr int kCellCount = 120;
inline constexpr int kChannelCount = 3;
inline constexpr int kBandCount = 10;

enum class ChannelId : std::uint16_t { Input = 0, TrebleOutput = 1, BassOutput = 2 };

// A crossover filter's two cells.
struct CrossoverCells {
    int frequency;
    int type;
};

// The limiter's rows in the order they are shown, read and sent.
enum LimiterRow : int { kThreshold = 0, kRatio = 1, kAttack = 2, kRelease = 3 };
inline constexpr int kLimiterRows = 4;

// What a cell holds. The four limiter settings follow LimiterRow's order.
enum class Setting : std::uint8_t {
    Level,
    BandGain,
    BandFrequency,
    BandQ,
    LimiterThreshold,
    LimiterRatio,
    LimiterAttack,
    LimiterRelease,
    Delay,
    Mute,
    PhaseLocation,  // an output's phase, the Input's location
    HighPassFrequency,
    HighPassType,
    LowPassFrequency,
    LowPassType,
};

inline constexpr int kSettingCount = static_cast<int>(Setting::LowPassType) + 1;

constexpr bool IsBandSetting(Setting s) {
    return s == Setting::BandGain || s == Setting::BandFrequency || s == Setting::BandQ;
}

struct ChannelLayout {
    ChannelId channel;
    std::string_view name;  // "Treble Output"
    int levelCell;
    // Band k's gain, frequency and Q are cells firstBandCell + 3k, + 1, + 2.
    int firstBandCell;
    std::array<int, kLimiterRows> limiterCells;  // by LimiterRow
    std::optional<int> delayCell;
    std::optional<int> muteCell;
    int phaseLocationCell;
    std::optional<CrossoverCells> highPass;
    std::optional<CrossoverCells> lowPass;
    // 0-based band whose controls are shown but never enabled, and that an
    // EQ file cannot reach; -1 when every band is free.
    int lockedBand;
    // FrequencyTable indices of the band frequencies the factory modes have:
    // where a page starts, and where Reset (and an EQ import, for a band it
    // leaves unused) puts the bands back.
    std::array<int, kBandCount> resetFrequencyIndex;

    static constexpr int kCellsPerBand = 3;

    constexpr int gainCell(int band) const { return firstBandCell + kCellsPerBand * band; }
    constexpr int frequencyCell(int band) const { return gainCell(band) + 1; }
    constexpr int qCell(int band) const { return gainCell(band) + 2; }
    constexpr int lastBandCell() const { return qCell(kBandCount - 1); }
    constexpr bool isBandCell(int n) const { return n >= firstBandCell && n <= lastBandCell(); }

    // The filters in graph order: 0 the high-pass, 1 the low-pass.
    constexpr int crossoverCount() const { return (highPass ? 1 : 0) + (lowPass ? 1 : 0); }
    constexpr const std::optional<CrossoverCells>& crossover(int filter) const {
        return filter == 0 ? highPass : lowPass;
    }
    float resetFrequency(int band) const;

    // The cell holding `setting` (of band 0..9 for the band settings);
    // nothing when the channel has no such setting.
    constexpr std::optional<int> cellOf(Setting setting, int band = 0) const;
};

// The table. Cells 113, 117 and 119 belong to no channel and travel in no frame.
//  channel  name  level  bands  limiter {threshold, ratio, attack, release}  delay  mute  phase/location
//  high-pass {frequency, type}  low-pass {frequency, type}  locked band  reset frequencies
inline constexpr std::array<ChannelLayout, kChannelCount> kChannelLayouts{{
    {ChannelId::Input,
     "Input",
     0,
     3,
     {93, 114, 94, 95},
     96,
     std::nullopt,
     118,
     std::nullopt,
     std::nullopt,
     -1,
     {96, 132, 167, 203, 239, 275, 311, 347, 368, 383}},
    {ChannelId::TrebleOutput,
     "Treble Output",
     1,
     33,
     {99, 115, 100, 101},
     std::nullopt,
     102,
     103,
     CrossoverCells{97, 98},
     std::nullopt,
     -1,
     {239, 275, 311, 332, 347, 359, 368, 383, 389, 395}},
    {ChannelId::BassOutput,
     "Bass Output",
     2,
     63,
     {105, 116, 106, 107},
     std::nullopt,
     111,
     112,
     CrossoverCells{108, 109},
     CrossoverCells{110, 104},
     1,
     {59, 96, 132, 167, 203, 239, 275, 311, 347, 383}},
}};

inline constexpr std::array<int, 3> kSpareCells{113, 117, 119};

constexpr const ChannelLayout& ChannelLayoutOf(ChannelId channel) {
    return kChannelLayouts[static_cast<std::size_t>(channel)];
}

constexpr std::optional<int> ChannelLayout::cellOf(Setting setting, int band) const {
    switch (setting) {
    case Setting::Level: return levelCell;
    case Setting::BandGain: return gainCell(band);
    case Setting::BandFrequency: return frequencyCell(band);
    case Setting::BandQ: return qCell(band);
    case Setting::LimiterThreshold: return limiterCells[kThreshold];
    case Setting::LimiterRatio: return limiterCells[kRatio];
    case Setting::LimiterAttack: return limiterCells[kAttack];
    case Setting::LimiterRelease: return limiterCells[kRelease];
    case Setting::Delay: return delayCell;
    case Setting::Mute: return muteCell;
    case Setting::PhaseLocation: return phaseLocationCell;
    case Setting::HighPassFrequency: return highPass ? std::optional<int>(highPass->frequency) : std::nullopt;
    case Setting::HighPassType: return highPass ? std::optional<int>(highPass->type) : std::nullopt;
    case Setting::LowPassFrequency: return lowPass ? std::optional<int>(lowPass->frequency) : std::nullopt;
    case Setting::LowPassType: return lowPass ? std::optional<int>(lowPass->type) : std::nullopt;
    }
    return std::nullopt;
}

// Which channel and setting cell n is; `band` is 0..9 for the band settings
// and -1 for the others.
struct CellRole {
    ChannelId channel;
    Setting setting;
    int band;
};
// Nothing for a spare cell and for n outside 0..119.
std::optional<CellRole> RoleOfCell(int n);

// Cells of band b (1..10) of channel c (0..2), as the processor numbers bands.
constexpr int BandGainCell(int channel, int band) {
    return ChannelLayoutOf(static_cast<ChannelId>(channel)).gainCell(band - 1);
}
constexpr int BandFrequencyCell(int channel, int band) { return BandGainCell(channel, band) + 1; }
constexpr int BandQCell(int channel, int band) { return BandGainCell(channel, band) + 2; }

// Every cell by name, read from the table.
namespace cell {
inline constexpr int kInputLevel = kChannelLayouts[0].levelCell;
inline constexpr int kTrebleLevel = kChannelLayouts[1].levelCell;
inline constexpr int kBassLevel = kChannelLayouts[2].levelCell;
inline constexpr int kInputLimiterThreshold = kChannelLayouts[0].limiterCells[kThreshold];
inline constexpr int kInputLimiterRatio = kChannelLayouts[0].limiterCells[kRatio];
inline constexpr int kInputLimiterAttack = kChannelLayouts[0].limiterCells[kAttack];
inline constexpr int kInputLimiterRelease = kChannelLayouts[0].limiterCells[kRelease];
inline constexpr int kInputDelay = *kChannelLayouts[0].delayCell;
inline constexpr int kInputLocation = kChannelLayouts[0].phaseLocationCell;
inline constexpr int kTrebleLimiterThreshold = kChannelLayouts[1].limiterCells[kThreshold];
inline constexpr int kTrebleLimiterRatio = kChannelLayouts[1].limiterCells[kRatio];
inline constexpr int kTrebleLimiterAttack = kChannelLayouts[1].limiterCells[kAttack];
inline constexpr int kTrebleLimiterRelease = kChannelLayouts[1].limiterCells[kRelease];
inline constexpr int kTrebleMute = *kChannelLayouts[1].muteCell;
inline constexpr int kTreblePhase = kChannelLayouts[1].phaseLocationCell;
inline constexpr int kTrebleHighPassFrequency = kChannelLayouts[1].highPass->frequency;
inline constexpr int kTrebleHighPassType = kChannelLayouts[1].highPass->type;
inline constexpr int kBassLimiterThreshold = kChannelLayouts[2].limiterCells[kThreshold];
inline constexpr int kBassLimiterRatio = kChannelLayouts[2].limiterCells[kRatio];
inline constexpr int kBassLimiterAttack = kChannelLayouts[2].limiterCells[kAttack];
inline constexpr int kBassLimiterRelease = kChannelLayouts[2].limiterCells[kRelease];
inline constexpr int kBassMute = *kChannelLayouts[2].muteCell;
inline constexpr int kBassPhase = kChannelLayouts[2].phaseLocationCell;
inline constexpr int kBassHighPassFrequency = kChannelLayouts[2].highPass->frequency;
inline constexpr int kBassHighPassType = kChannelLayouts[2].highPass->type;
inline constexpr int kBassLowPassFrequency = kChannelLayouts[2].lowPass->frequency;
inline constexpr int kBassLowPassType = kChannelLayouts[2].lowPass->type;
inline constexpr int kSpare113 = kSpareCells[0];
inline constexpr int kSpare117 = kSpareCells[1];
inline constexpr int kSpare119 = kSpareCells[2];
}  // namespace cell

// The values the cells can take, as the pages let a user set them (a cell
// from a preset file or an upload may hold anything; a page's reload clamps
// it to these).
struct ValueLimits {
    float low;
    float high;
};
// A channel level, as the level sliders run (dB).
inline constexpr ValueLimits kLevelLimits{-80.0f, 10.0f};
// A band: gain (dB), frequency (Hz), Q. The ends of GainTable and QTable.
inline constexpr ValueLimits kBandGainLimits{-24.0f, 12.0f};
inline constexpr ValueLimits kBandFrequencyLimits{20.0f, 20000.0f};
inline constexpr ValueLimits kBandQLimits{0.4f, 128.0f};
// A crossover frequency (Hz) as it is typed or dragged; a reload and the
// response hold it to kBandFrequencyLimits.
inline constexpr ValueLimits kCrossoverFrequencyLimits{20.0f, 20600.0f};
// The limiter rows, by LimiterRow: threshold (dB), ratio (%), attack and
// release (ms).
inline constexpr std::array<ValueLimits, kLimiterRows> kLimiterLimits{
    {{-68.0f, 0.0f}, {1.0f, 100.0f}, {10.0f, 5000.0f}, {10.0f, 5000.0f}}};
// The Input's delay (ms).
inline constexpr ValueLimits kDelayLimits{0.0f, 10.0f};

}  // namespace velotune
