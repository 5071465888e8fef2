#pragma once
// The fixed tables that equaliser and crossover values are chosen from, the
// labels of the graph's markers, the names of the crossover types, and the
// text formats of values.
// Every entry is the float nearest to the decimal written here. The tables
// are constant; any thread may read them.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace velotune {

inline constexpr std::size_t kGainTableSize = 361;
inline constexpr std::size_t kQTableSize = 101;
inline constexpr std::size_t kFrequencyTableSize = 420;

// Index of 0.0 dB in GainTable.
inline constexpr int kGainIndexOfZero = 240;

namespace detail {
constexpr std::array<float, kGainTableSize> MakeGainTable() {
    std::array<float, kGainTableSize> t{};
    for (std::size_t k = 0; k < kGainTableSize; ++k) {
        // The double quotient is within half an ulp of the decimal, far
        // closer than a float step, so narrowing picks the nearest float.
        t[k] = static_cast<float>((static_cast<double>(k) - 240.0) / 10.0);
    }
    return t;
}
}  // namespace detail

// -24.0 dB (index 0) to +12.0 dB (index 360) in steps of 0.1 dB.
inline constexpr std::array<float, kGainTableSize> GainTable = detail::MakeGainTable();

// Q values, ascending, 0.4 to 128.
inline constexpr std::array<float, kQTableSize> QTable{
    0.4f,   0.42f, 0.45f, 0.47f, 0.5f,  0.53f, 0.56f,  0.59f,  0.63f,  0.67f,   // 0
    0.7f,   0.75f, 0.79f, 0.84f, 0.89f, 0.94f, 1.0f,   1.06f,  1.12f,  1.19f,   // 10
    1.26f,  1.3f,  1.4f,  1.5f,  1.6f,  1.7f,  1.8f,   1.9f,   2.0f,   2.1f,    // 20
    2.2f,   2.4f,  2.5f,  2.7f,  2.8f,  3.0f,  3.2f,   3.4f,   3.6f,   3.8f,    // 30
    4.0f,   4.2f,  4.5f,  4.8f,  5.0f,  5.3f,  5.7f,   6.0f,   6.3f,   6.7f,    // 40
    7.1f,   7.6f,  8.0f,  8.5f,  9.0f,  9.5f,  10.1f,  10.7f,  11.3f,  12.0f,   // 50
    12.7f,  13.5f, 14.0f, 15.0f, 16.0f, 17.0f, 18.0f,  19.0f,  20.0f,  21.0f,   // 60
    23.0f,  24.0f, 25.0f, 27.0f, 29.0f, 30.0f, 32.0f,  34.0f,  36.0f,  38.0f,   // 70
    40.0f,  43.0f, 45.0f, 48.0f, 51.0f, 54.0f, 57.0f,  60.0f,  64.0f,  68.0f,   // 80
    72.0f,  76.0f, 81.0f, 85.0f, 91.0f, 96.0f, 102.0f, 108.0f, 114.0f, 121.0f,  // 90
    128.0f,                                                                     // 100
};

// The response graph's grid and the band frequencies, 10 Hz to 32 kHz,
// roughly 1/36 octave apart but hand-set.
inline constexpr std::array<float, kFrequencyTableSize> FrequencyTable{
    10.0f,    10.2f,    10.4f,    10.6f,    10.8f,
    11.0f,    11.3f,    11.5f,    11.7f,    11.9f,  // 0
    12.2f,    12.4f,    12.6f,    12.9f,    13.1f,
    13.4f,    13.7f,    13.9f,    14.2f,    14.5f,  // 10
    14.7f,    15.0f,    15.3f,    15.6f,    15.9f,
    16.2f,    16.6f,    16.9f,    17.2f,    17.5f,  // 20
    17.9f,    18.2f,    18.6f,    18.9f,    19.3f,
    19.7f,    20.1f,    20.5f,    20.9f,    21.3f,  // 30
    21.7f,    22.1f,    22.5f,    23.0f,    23.4f,
    23.9f,    24.3f,    24.8f,    25.3f,    25.8f,  // 40
    26.3f,    26.8f,    27.3f,    27.8f,    28.4f,
    28.9f,    29.5f,    30.1f,    30.7f,    31.0f,  // 50
    31.9f,    32.5f,    33.1f,    33.8f,    34.4f,
    35.1f,    35.8f,    36.5f,    37.2f,    37.9f,  // 60
    38.6f,    39.4f,    40.1f,    40.9f,    41.7f,
    42.5f,    43.4f,    44.2f,    45.1f,    45.9f,  // 70
    46.8f,    47.7f,    48.7f,    49.6f,    50.6f,
    51.6f,    52.6f,    53.6f,    54.6f,    55.7f,  // 80
    56.8f,    57.9f,    59.0f,    60.1f,    61.3f,
    62.5f,    63.0f,    65.0f,    66.2f,    67.5f,  // 90
    68.8f,    70.2f,    71.5f,    72.9f,    74.3f,
    75.8f,    77.2f,    78.7f,    80.3f,    81.8f,  // 100
    83.4f,    85.0f,    86.7f,    88.4f,    90.1f,
    91.9f,    94.0f,    95.0f,    97.0f,    99.0f,  // 110
    101.0f,   103.0f,   105.0f,   107.0f,   109.0f,
    111.0f,   114.0f,   116.0f,   118.0f,   120.0f,  // 120
    123.0f,   125.0f,   127.0f,   130.0f,   132.0f,
    135.0f,   138.0f,   140.0f,   143.0f,   146.0f,  // 130
    149.0f,   152.0f,   154.0f,   157.0f,   161.0f,
    164.0f,   167.0f,   170.0f,   173.0f,   177.0f,  // 140
    180.0f,   184.0f,   187.0f,   191.0f,   195.0f,
    198.0f,   202.0f,   206.0f,   210.0f,   214.0f,  // 150
    218.0f,   223.0f,   227.0f,   231.0f,   236.0f,
    241.0f,   245.0f,   250.0f,   255.0f,   260.0f,  // 160
    265.0f,   270.0f,   275.0f,   281.0f,   286.0f,
    292.0f,   297.0f,   303.0f,   309.0f,   315.0f,  // 170
    321.0f,   327.0f,   334.0f,   340.0f,   347.0f,
    354.0f,   360.0f,   367.0f,   375.0f,   382.0f,  // 180
    389.0f,   397.0f,   405.0f,   412.0f,   420.0f,
    429.0f,   437.0f,   445.0f,   454.0f,   463.0f,  // 190
    472.0f,   481.0f,   490.0f,   500.0f,   510.0f,
    520.0f,   530.0f,   540.0f,   551.0f,   561.0f,  // 200
    572.0f,   583.0f,   595.0f,   606.0f,   618.0f,
    630.0f,   642.0f,   655.0f,   667.0f,   680.0f,  // 210
    694.0f,   707.0f,   721.0f,   735.0f,   749.0f,
    764.0f,   779.0f,   794.0f,   809.0f,   825.0f,  // 220
    841.0f,   857.0f,   874.0f,   891.0f,   908.0f,
    926.0f,   944.0f,   962.0f,   981.0f,   1000.0f,  // 230
    1020.0f,  1040.0f,  1060.0f,  1080.0f,  1100.0f,
    1120.0f,  1140.0f,  1170.0f,  1190.0f,  1210.0f,  // 240
    1240.0f,  1260.0f,  1280.0f,  1310.0f,  1330.0f,
    1360.0f,  1390.0f,  1410.0f,  1440.0f,  1470.0f,  // 250
    1500.0f,  1530.0f,  1560.0f,  1590.0f,  1620.0f,
    1650.0f,  1680.0f,  1710.0f,  1750.0f,  1780.0f,  // 260
    1820.0f,  1850.0f,  1890.0f,  1920.0f,  1960.0f,
    2000.0f,  2040.0f,  2080.0f,  2120.0f,  2160.0f,  // 270
    2200.0f,  2240.0f,  2290.0f,  2330.0f,  2380.0f,
    2420.0f,  2470.0f,  2520.0f,  2570.0f,  2620.0f,  // 280
    2670.0f,  2720.0f,  2770.0f,  2830.0f,  2880.0f,
    2940.0f,  3000.0f,  3050.0f,  3110.0f,  3170.0f,  // 290
    3240.0f,  3300.0f,  3360.0f,  3430.0f,  3500.0f,
    3560.0f,  3630.0f,  3700.0f,  3780.0f,  3850.0f,  // 300
    3920.0f,  4000.0f,  4080.0f,  4160.0f,  4240.0f,
    4320.0f,  4400.0f,  4490.0f,  4580.0f,  4670.0f,  // 310
    4760.0f,  4850.0f,  4940.0f,  5040.0f,  5140.0f,
    5240.0f,  5340.0f,  5440.0f,  5550.0f,  5660.0f,  // 320
    5770.0f,  5880.0f,  6000.0f,  6110.0f,  6230.0f,
    6350.0f,  6470.0f,  6600.0f,  6730.0f,  6860.0f,  // 330
    6990.0f,  7130.0f,  7270.0f,  7410.0f,  7550.0f,
    7700.0f,  7850.0f,  8000.0f,  8160.0f,  8310.0f,  // 340
    8480.0f,  8640.0f,  8810.0f,  8980.0f,  9150.0f,
    9330.0f,  9510.0f,  9700.0f,  9890.0f,  10000.0f,  // 350
    10300.0f, 10500.0f, 10700.0f, 10900.0f, 11100.0f,
    11300.0f, 11500.0f, 11800.0f, 12000.0f, 12200.0f,  // 360
    12500.0f, 12700.0f, 12900.0f, 13200.0f, 13500.0f,
    13700.0f, 14000.0f, 14300.0f, 14500.0f, 14800.0f,  // 370
    15100.0f, 15400.0f, 15700.0f, 16000.0f, 16300.0f,
    16600.0f, 17000.0f, 17300.0f, 17600.0f, 18000.0f,  // 380
    18300.0f, 18700.0f, 19000.0f, 19400.0f, 19800.0f,
    20000.0f, 20600.0f, 21000.0f, 21400.0f, 21800.0f,  // 390
    22200.0f, 22600.0f, 23100.0f, 23500.0f, 24000.0f,
    24400.0f, 24900.0f, 25400.0f, 25900.0f, 26400.0f,  // 400
    26900.0f, 27400.0f, 28000.0f, 28500.0f, 29100.0f,
    29600.0f, 30200.0f, 30800.0f, 31400.0f, 32000.0f,  // 410
};

// Indexes of FrequencyTable that the pages use as limits.
inline constexpr int kFrequencyIndex19_7Hz = 35;
inline constexpr int kFrequencyIndex20_1Hz = 36;
inline constexpr int kFrequencyIndex10kHz = 359;
inline constexpr int kFrequencyIndex20kHz = 395;
inline constexpr int kFrequencyIndex20_6kHz = 396;

// Texts drawn at the graph's markers: bands 1 to 10, then the high-pass
// ("H") and the low-pass ("L") crossover.
inline constexpr std::array<std::string_view, 12> BandMarkerLabels{"1", "2", "3", "4",  "5", "6",
                                                                   "7", "8", "9", "10", "H", "L"};

// The nine items of a type list; item i stands for type code i + 1 (i > 0)
// or 0, so code 1 never comes from the list.
inline constexpr const char* kCrossoverTypeNames[] = {
    "Bypass",           "12dB Bessel", "12dB Butterworth", "12dB Link-Riley", "18dB Bessel",
    "18dB Butterworth", "24dB Bessel", "24dB Butterworth", "24dB Link-Riley"};

// The type code a crossover type cell holds: its integer part, or nullopt
// when that lies outside 0..9 (negative, 42, NaN, infinite: possible only
// from a preset file or an upload).
std::optional<int> CrossoverCodeOfCell(float typeCell);

// How a value becomes text: no decimals, one, or two.
enum class FormatKind : int { Whole = 0, Tenths = 1, Hundredths = 2 };

}  // namespace velotune
