#pragma once
// What tells the three channel pages apart in the machinery they share: the
// control numbers of the band strips and the limiter, the cells, the starting
// and reset values, the text format of each editing path, and the places of
// the controls that move between pages.
//
// Constant tables; any thread may read them.

#include <QRect>

#include <array>

#include "model/ParameterStore.h"
#include "model/ValueTables.h"

namespace velotune {

struct BandStripIds {
    int gainSlider;
    int gainEdit;
    int gainSpin;
    int frequencyEdit;
    int frequencySpin;
    int qEdit;
    int qSpin;
};

// The limiter's rows in the order they are shown and read.
enum LimiterRow : int { kThreshold = 0, kRatio = 1, kAttack = 2, kRelease = 3 };
inline constexpr int kLimiterRows = 4;

struct LimiterRowTable {
    const char* caption;
    const char* name;  // object names: "limiter<Name>Slider", ...
    int sliderId;
    int editId;
    int spinId;
    int cell;
    float low;
    float high;
    float initial;
    FormatKind spinFormat;
    FormatKind reloadFormat;
};

struct PageTable {
    ChannelId channel;
    int templateId;
    const char* resetText;
    std::array<BandStripIds, kBandCount> bands;
    int limiterGroupId;
    std::array<LimiterRowTable, kLimiterRows> limiter;
    // Row captions of the strips: gain, frequency, Q.
    std::array<const char*, 3> stripCaptions;
    // Starting indices; the members start at the table entries they point to.
    // The frequency indices are also where Reset puts the bands.
    std::array<int, kBandCount> initialGainIndex;
    std::array<int, kBandCount> frequencyIndex;
    // Gains outside -24..12 are refused when the controls are read.
    bool validatesGains;
    // A band whose controls are shown but never enabled (0-based), or -1.
    int disabledBand;
    // The gain spin reads the controls before it steps.
    bool gainSpinReadsControls;
    std::array<FormatKind, kBandCount> frequencySpinFormat;
    FormatKind frequencyCommitFormat;
    std::array<FormatKind, kBandCount> frequencyDragFormat;
    QRect resetButton;
};

const PageTable& PageTableOf(ChannelId channel);

}  // namespace velotune
