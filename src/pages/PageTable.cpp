/*
 * Holds the fixed per-channel tables of the channel pages: limiter rows, band column captions, the
 * per-band and per-row number formats, and a rectangle. PageTableOf looks a channel's table up by
 * its enum value, so kTables must keep the order Input, TrebleOutput, BassOutput. The limiter row
 * names also form control stems ("limiterRatio"), and the bracketed part of each caption is the
 * unit ControlWords shows.
 */
#include "pages/PageTable.h"

namespace velotune {

namespace {

constexpr FormatKind W = FormatKind::Whole;
constexpr FormatKind T = FormatKind::Tenths;

// Limiter rows: caption, name, spin text, reload text.
constexpr std::array<LimiterRowTable, kLimiterRows> kInputLimiter{{
    {"Threshold(dB)", "Threshold", T, T},
    {"Ratio(%)", "Ratio", T, W},
    {"Attack(ms)", "Attack", T, W},
    {"Release(ms)", "Release", T, W},
}};

// The treble and bass rows match in every field; only the input page differs, showing tenths in
// its spin texts and in its threshold reload text.
constexpr std::array<LimiterRowTable, kLimiterRows> kTrebleLimiter{{
    {"Threshold(dB)", "Threshold", T, W},
    {"Ratio(%)", "Ratio", W, W},
    {"Attack(ms)", "Attack", W, W},
    {"Release(ms)", "Release", W, W},
}};

constexpr std::array<LimiterRowTable, kLimiterRows> kBassLimiter{{
    {"Threshold(dB)", "Threshold", T, W},
    {"Ratio(%)", "Ratio", W, W},
    {"Attack(ms)", "Attack", W, W},
    {"Release(ms)", "Release", W, W},
}};

constexpr std::array<FormatKind, kBandCount> kAllWhole{W, W, W, W, W, W, W, W, W, W};

// The entries are in ChannelId order, because PageTableOf indexes this array by the enum value.
const PageTable kTables[] = {
    {ChannelId::Input,
     "Reset Finish",
     kInputLimiter,
     {"Gain/dB", "Freq/Hz", "Q"},
     true,
     true,
     {T, T, W, W, W, W, W, W, W, W},
     T,
     {T, T, T, T, T, T, T, T, T, T},
     QRect(1000, 200, 64, 24)},
    {ChannelId::TrebleOutput,
     "Reset Finish!",
     kTrebleLimiter,
     {"Gain/dB", "Freq/Hz", "Q"},
     true,
     false,
     kAllWhole,
     W,
     {T, W, W, W, W, W, W, W, W, W},
     QRect(1125, 150, 64, 24)},
    {ChannelId::BassOutput,
     "Reset Finish!",
     kBassLimiter,
     {"Gain/ dB", "Freq/ Hz", "Q"},
     false,
     false,
     kAllWhole,
     T,
     {T, W, W, W, W, W, W, W, W, W},
     QRect(1125, 115, 64, 24)},
};

}  // namespace

// The enum value is used directly as the index into kTables.
const PageTable& PageTableOf(ChannelId channel) { return kTables[static_cast<int>(channel)]; }

}  // namespace velotune
