#include "pages/PageTable.h"

namespace velotune {

namespace {

constexpr FormatKind W = FormatKind::Whole;
constexpr FormatKind T = FormatKind::Tenths;

constexpr std::array<BandStripIds, kBandCount> kInputBands{{
    {1009, 1087, 1100, 1165, 1225, 1156, 1202},
    {1016, 1088, 1101, 1166, 1226, 1157, 1216},
    {1023, 1089, 1102, 1167, 1227, 1158, 1217},
    {1030, 1090, 1103, 1168, 1228, 1159, 1218},
    {1037, 1091, 1104, 1169, 1229, 1160, 1219},
    {1044, 1092, 1105, 1170, 1230, 1161, 1220},
    {1051, 1093, 1106, 1171, 1231, 1162, 1221},
    {1058, 1094, 1107, 1172, 1232, 1163, 1222},
    {1065, 1095, 1108, 1173, 1233, 1164, 1223},
    {1206, 1203, 1116, 1204, 1234, 1205, 1224},
}};

constexpr std::array<BandStripIds, kBandCount> TrebleBands() {
    std::array<BandStripIds, kBandCount> b{};
    for (int k = 1; k <= 9; ++k)
        b[k - 1] = {1115 + k, 1128 + k, 1252 + k, 1137 + k, 1234 + k, 1146 + k, 1243 + k};
    b[9] = {1159, 1156, 1061, 1157, 1063, 1158, 1065};
    return b;
}

constexpr std::array<BandStripIds, kBandCount> BassBands() {
    std::array<BandStripIds, kBandCount> b{};
    b[0] = {1174, 1183, 1004, 1005, 1006, 1007, 1008};
    for (int k = 2; k <= 9; ++k)
        b[k - 1] = {1173 + k,           1010 + 7 * (k - 2), 1011 + 7 * (k - 2), 1005 + 7 * (k - 1),
                    1006 + 7 * (k - 1), 1007 + 7 * (k - 1), 1008 + 7 * (k - 1)};
    b[9] = {1184, 1065, 1066, 1067, 1068, 1069, 1070};
    return b;
}

// Limiter rows: caption, name, slider/edit/spin, range, starting value,
// spin text, reload text.
constexpr std::array<LimiterRowTable, kLimiterRows> kInputLimiter{{
    {"Threshold(dB)", "Threshold", 1109, 1263, 1004, -68, 0, 0, T, T},
    {"Ratio(%)", "Ratio", 1117, 1264, 1005, 1, 100, 100, T, W},
    {"Attack(ms)", "Attack", 1111, 1265, 1006, 10, 5000, 100, T, W},
    {"Release(ms)", "Release", 1113, 1266, 1007, 10, 5000, 10, T, W},
}};

constexpr std::array<LimiterRowTable, kLimiterRows> kTrebleLimiter{{
    {"Threshold(dB)", "Threshold", 1125, 1268, 1269, -68, 0, -6, T, W},
    {"Ratio(%)", "Ratio", 1160, 1270, 1006, 1, 100, 100, W, W},
    {"Attack(ms)", "Attack", 1126, 1271, 1007, 10, 5000, 100, W, W},
    {"Release(ms)", "Release", 1127, 1272, 1008, 10, 5000, 10, W, W},
}};

constexpr std::array<LimiterRowTable, kLimiterRows> kBassLimiter{{
    {"Threshold(dB)", "Threshold", 1076, 1273, 1009, -68, 0, -10, T, W},
    {"Ratio(%)", "Ratio", 1077, 1274, 1016, 1, 100, 100, W, W},
    {"Attack(ms)", "Attack", 1074, 1275, 1023, 10, 5000, 300, W, W},
    {"Release(ms)", "Release", 1075, 1276, 1030, 10, 5000, 30, W, W},
}};

constexpr std::array<int, kBandCount> kAllZeroDb{240, 240, 240, 240, 240, 240, 240, 240, 240, 240};
constexpr std::array<FormatKind, kBandCount> kAllWhole{W, W, W, W, W, W, W, W, W, W};

const PageTable kTables[] = {
    {ChannelId::Input, 311, "Reset Finish", kInputBands, 1322, kInputLimiter,
     {"Gain/dB", "Freq/Hz", "Q"},
     {270, 240, 240, 220, 240, 260, 240, 280, 300, 320},
     true, true,
     {T, T, W, W, W, W, W, W, W, W}, T,
     {T, T, T, T, T, T, T, T, T, T},
     QRect(1000, 200, 64, 24)},
    {ChannelId::TrebleOutput, 312, "Reset Finish!", TrebleBands(), 1363, kTrebleLimiter,
     {"Gain/dB", "Freq/Hz", "Q"},
     kAllZeroDb,
     true, false,
     kAllWhole, W,
     {T, W, W, W, W, W, W, W, W, W},
     QRect(1125, 150, 64, 24)},
    {ChannelId::BassOutput, 313, "Reset Finish!", BassBands(), 1403, kBassLimiter,
     {"Gain/ dB", "Freq/ Hz", "Q"},
     kAllZeroDb,
     false, false,
     kAllWhole, T,
     {T, W, W, W, W, W, W, W, W, W},
     QRect(1125, 115, 64, 24)},
};

}  // namespace

const PageTable& PageTableOf(ChannelId channel) { return kTables[static_cast<int>(channel)]; }

}  // namespace velotune
