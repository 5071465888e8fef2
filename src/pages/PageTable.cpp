#include "pages/PageTable.h"

namespace velotune {

namespace {

constexpr FormatKind W = FormatKind::Whole;
constexpr FormatKind T = FormatKind::Tenths;

// Limiter rows: caption, name, starting value, spin text, reload text.
constexpr std::array<LimiterRowTable, kLimiterRows> kInputLimiter{{
    {"Threshold(dB)", "Threshold", 0, T, T},
    {"Ratio(%)", "Ratio", 100, T, W},
    {"Attack(ms)", "Attack", 100, T, W},
    {"Release(ms)", "Release", 10, T, W},
}};

constexpr std::array<LimiterRowTable, kLimiterRows> kTrebleLimiter{{
    {"Threshold(dB)", "Threshold", -6, T, W},
    {"Ratio(%)", "Ratio", 100, W, W},
    {"Attack(ms)", "Attack", 100, W, W},
    {"Release(ms)", "Release", 10, W, W},
}};

constexpr std::array<LimiterRowTable, kLimiterRows> kBassLimiter{{
    {"Threshold(dB)", "Threshold", -10, T, W},
    {"Ratio(%)", "Ratio", 100, W, W},
    {"Attack(ms)", "Attack", 300, W, W},
    {"Release(ms)", "Release", 30, W, W},
}};

constexpr std::array<int, kBandCount> kAllZeroDb{240, 240, 240, 240, 240, 240, 240, 240, 240, 240};
constexpr std::array<FormatKind, kBandCount> kAllWhole{W, W, W, W, W, W, W, W, W, W};

const PageTable kTables[] = {
    {ChannelId::Input,
     "Reset Finish",
     kInputLimiter,
     {"Gain/dB", "Freq/Hz", "Q"},
     {270, 240, 240, 220, 240, 260, 240, 280, 300, 320},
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
     kAllZeroDb,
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
     kAllZeroDb,
     false,
     false,
     kAllWhole,
     T,
     {T, W, W, W, W, W, W, W, W, W},
     QRect(1125, 115, 64, 24)},
};

}  // namespace

const PageTable& PageTableOf(ChannelId channel) { return kTables[static_cast<int>(channel)]; }

}  // namespace velotune
