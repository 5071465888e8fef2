#pragma once
// What a channel's response graph shows: the level in dB of each equaliser
// band and crossover filter at the 420 frequencies of FrequencyTable, and the
// conversions between graph pixels and grid index or dB.
//
// The processor's filters are modelled as biquad sections at 192 kHz (Audio
// EQ Cookbook, the variant with Q); an 18 dB crossover adds one first-order
// section. The numbers are for display only.
//
// Every result is bit-for-bit what a plain evaluation of these formulas
// gives: the fast path only computes the grid's sines and cosines once and
// skips work whose result is known exactly. Pure functions; any thread; no
// heap allocation.

#include <array>
#include <cstddef>

#include "model/ValueTables.h"

namespace velotune {

inline constexpr std::size_t kGridSize = 420;
inline constexpr double kSampleRate = 192000.0;

// One row of a ResponseTable: a level in dB per grid index. The Add*
// routines add to a row; the owner clears it first.
using ResponseRow = std::array<double, kGridSize>;

enum class BiquadShape : int { HighPass = 1, LowPass = 2, Peaking = 3 };
enum class CrossoverPass : int { HighPass = 0, LowPass = 1 };
enum class CrossoverFamily : int { Bessel = 0, Butterworth = 1, LinkwitzRiley = 2 };

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2); a[0] is 1.
struct BiquadCoefficients {
    std::array<double, 3> a;
    std::array<double, 3> b;
};

struct ComplexPoint {
    double re;
    double im;
};
using ComplexResponse = std::array<ComplexPoint, kGridSize>;

// A channel has at most two crossover filters: a high-pass and a low-pass.
inline constexpr int kMaxCrossovers = 2;

// Crossover order slots 0..3 are orders 0 (no filter), 2, 3 and 4.
inline constexpr int kCrossoverSlotCount = 4;
inline constexpr std::array<int, kCrossoverSlotCount> kCrossoverOrderOfSlot{0, 2, 3, 4};

struct CrossoverType {
    CrossoverFamily family;
    int slot;
    friend bool operator==(const CrossoverType&, const CrossoverType&) = default;
};

// Type code (the value of a crossover type cell) -> family and order slot.
// Codes 0 ("Bypass") and 1 (never offered) select no filter.
inline constexpr std::array<CrossoverType, 10> CrossoverTypeTable{{
    {CrossoverFamily::Bessel, 0},
    {CrossoverFamily::Bessel, 0},
    {CrossoverFamily::Bessel, 1},         // 12dB Bessel
    {CrossoverFamily::Butterworth, 1},    // 12dB Butterworth
    {CrossoverFamily::LinkwitzRiley, 1},  // 12dB Link-Riley
    {CrossoverFamily::Bessel, 2},         // 18dB Bessel
    {CrossoverFamily::Butterworth, 2},    // 18dB Butterworth
    {CrossoverFamily::Bessel, 3},         // 24dB Bessel
    {CrossoverFamily::Butterworth, 3},    // 24dB Butterworth
    {CrossoverFamily::LinkwitzRiley, 3},  // 24dB Link-Riley
}};

// Q of the biquad sections of each family and slot, used in this order. No
// type code selects an 18 dB Linkwitz-Riley filter (family 2, slot 2):
// AddCrossoverResponse treats it as no filter, like slot 0.
inline constexpr std::array<std::array<std::array<double, 2>, kCrossoverSlotCount>, 3> CrossoverQTable{{
    {{{0.0, 0.0}, {0.5773, 0.0}, {0.691, 0.0}, {0.5219, 0.8055}}},
    {{{0.0, 0.0}, {0.7071, 0.0}, {1.0, 0.0}, {0.5412, 1.3065}}},
    {{{0.0, 0.0}, {0.5, 0.0}, {0.0, 0.0}, {0.71, 0.71}}},
}};

// Family and slot for a type cell; a code outside 0..9 selects no filter.
CrossoverType CrossoverTypeOfCell(float typeCell);

BiquadCoefficients DesignBiquad(BiquadShape shape, double f0, double q, double gainDb);
// H at every grid frequency.
void EvaluateBiquad(const BiquadCoefficients& c, ComplexResponse& out);
// 20 log10 |H|.
double LevelDb(ComplexPoint h);

// Adds a peaking band's level to `row`.
void AddBandResponse(double frequency, double q, double gainDb, ResponseRow& row);
// The sections of a crossover filter, in the order the graph adds them:
// its biquads, then the first-order section of an odd order. Returns how
// many of `out` it filled; 0 for order 0, or a family or slot outside the
// tables. The simulated loudspeaker runs these same sections.
int CrossoverSections(CrossoverPass pass, CrossoverFamily family, int slot, double frequency,
                      std::array<BiquadCoefficients, 3>& out);

// Adds a crossover filter's level to `row`; order 0, or a family or slot
// outside the tables, adds nothing.
void AddCrossoverResponse(CrossoverPass pass, CrossoverFamily family, int slot, double frequency,
                          ResponseRow& row);

// Graph column of grid index i: 38 (10 Hz) to 1219 (32 kHz).
int XOfIndex(int i);
// Graph row of a level: +12 dB is 257, 0 dB 350, -24 dB 537. A level that is
// not a number, or so large that the row would not fit an int, gives a row
// far outside the graph (INT_MIN, or the int limit on its side).
int YOfDb(double levelDb);
inline int YOfDb(const ResponseRow& row, int i) { return YOfDb(row[static_cast<std::size_t>(i)]); }

// Where a dragged band marker lands: grid index 35..395, its frequency, and
// the gain -24.0..+12.0 dB cut to one decimal.
struct BandPoint {
    int index;
    float frequency;
    float gain;
};
BandPoint PointToBand(int x, int y);

}  // namespace velotune
