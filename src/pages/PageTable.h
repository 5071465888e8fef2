#pragma once
// What tells the three channel pages apart in the machinery they share: the
// starting values,
// the text format of each editing path, and the places of the controls that
// move between pages. Which cells a page edits, its locked band and where
// Reset puts its bands come from the channel's layout.
//
// Constant tables; any thread may read them.

#include <QRect>

#include <array>

#include "model/ChannelLayout.h"
#include "model/ParameterStore.h"
#include "model/ValueTables.h"

namespace velotune {

// A limiter row's range is the layout's kLimiterLimits; it starts at factory
// Mode 1's value, as the gains do.
struct LimiterRowTable {
    const char* caption;
    const char* name;  // object names: "limiter<Name>Slider", ...
    FormatKind spinFormat;
    FormatKind reloadFormat;
};

struct PageTable {
    ChannelId channel;
    const char* resetText;
    std::array<LimiterRowTable, kLimiterRows> limiter;
    // Row captions of the strips: gain, frequency, Q.
    std::array<const char*, 3> stripCaptions;
    // Gains outside kBandGainLimits are refused when the controls are read.
    bool validatesGains;
    // The gain spin reads the controls before it steps.
    bool gainSpinReadsControls;
    std::array<FormatKind, kBandCount> frequencySpinFormat;
    FormatKind frequencyCommitFormat;
    std::array<FormatKind, kBandCount> frequencyDragFormat;
    QRect resetButton;
};

const PageTable& PageTableOf(ChannelId channel);

}  // namespace velotune
