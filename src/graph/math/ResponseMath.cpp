/*
 * Designs biquad sections from band and crossover settings, adds their levels in dB to a response
 * row, and converts between graph pixels and grid index or level. AddBandResponse and
 * AddCrossoverResponse turn settings into sections through DesignBiquad, CrossoverSections and
 * FirstOrderSection. AddSectionLevels then takes |H| on the shared grid angles from GridMagnitudes
 * and adds 20 log10 of it to the row. Two shortcuts keep the results equal to a plain evaluation,
 * bit for bit. A section whose numerator and denominator have the same bits is taken as exactly 0
 * dB, and identical adjacent crossover sections are evaluated once and added twice.
 */
#include "graph/math/ResponseMath.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>

#include "graph/math/GridMagnitudes.h"
#include "model/ChannelLayout.h"
#include "model/ValueFormat.h"
#include "model/ValueTables.h"

namespace velotune {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// Compares bit patterns, not values, so -0.0 and +0.0 differ. Because DesignBiquad sets a[0] to
// 1.0, a match also means b[0] is 1.0, so numerator and denominator are built from identical
// operations.
bool SameBits(const BiquadCoefficients& c) {
    for (std::size_t k = 0; k < 3; ++k) {
        if (std::bit_cast<std::uint64_t>(c.a[k]) != std::bit_cast<std::uint64_t>(c.b[k])) return false;
    }
    return true;
}

// Adds the section's level at every grid point to `row`, `times` times.
void AddSectionLevels(const BiquadCoefficients& c, ResponseRow& row, int times) {
    std::array<double, kGridSize> magnitude;
    if (SameBits(c)) {
        // Numerator and denominator are the same (a peaking band at 0 dB):
        // H is exactly 1 wherever the denominator's squared magnitude is a
        // finite non-zero number, and the level exactly +0.0. No logarithm.
        for (std::size_t i = 0; i < kGridSize; ++i) {
            double d = 0.0;
            // The section is still evaluated so that `d` shows whether the denominator is finite
            // and non-zero; where it is not, the computed magnitude (inf or NaN) is kept.
            magnitude[i] = detail::GridMagnitude(c, i, d);
            if (std::isfinite(d) && d != 0.0) magnitude[i] = 1.0;
        }
    } else {
        // FastestPath is chosen once per process, and every path gives the same bits as
        // GridMagnitude, so the row does not depend on the machine.
        detail::GridMagnitudes(c, detail::FastestPath(), magnitude);
    }
    for (std::size_t i = 0; i < kGridSize; ++i) {
        // log10(1) is +0 exactly in every C library.
        const double level = magnitude[i] == 1.0 ? 0.0 : 20.0 * std::log10(magnitude[i]);
        // Adding `level` twice, rather than 2·level once, rounds the row exactly as two separate
        // sections would.
        for (int t = 0; t < times; ++t) row[i] += level;
    }
}

// Bilinear transform of a first-order high- or low-pass at f Hz: k = wc / tan(wc/(2·fs)) prewarps
// so the analog corner wc lands exactly on f. b2 and a2 stay 0, so the generic biquad evaluation
// serves it unchanged.
BiquadCoefficients FirstOrderSection(CrossoverPass pass, double f) {
    const double wc = f * kTwoPi;
    const double k = wc / std::tan(f * kPi / kSampleRate);
    BiquadCoefficients c{};
    if (pass == CrossoverPass::HighPass) {
        c.b[0] = k / (k + wc);
        c.b[1] = -k / (k + wc);
    } else {
        c.b[0] = wc / (k + wc);
        c.b[1] = wc / (k + wc);
    }
    c.a[0] = 1.0;
    c.a[1] = (wc - k) / (k + wc);
    c.a[2] = 0.0;
    c.b[2] = 0.0;
    return c;
}

// Accepts families 0..2 and slots 1..3, except Linkwitz-Riley slot 2, whose Q row is all zeros;
// slot 0 means no filter.
bool Selectable(CrossoverFamily family, int slot) {
    const int f = static_cast<int>(family);
    if (f < 0 || f > 2 || slot <= 0 || slot >= kCrossoverSlotCount) return false;
    return !(family == CrossoverFamily::LinkwitzRiley && slot == 2);
}

// Truncation toward zero into an int; NaN gives INT_MIN, like the x86
// conversion instruction, and anything beyond the int range its limit.
int TruncateToInt(double v) {
    if (std::isnan(v)) return INT_MIN;
    // The range checks come before the cast, because converting an out-of-range double to int is
    // undefined behaviour in C++.
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(v);
}

}  // namespace

// A cell for which CrossoverCodeOfCell returns no code maps to Bessel slot 0, which Selectable
// rejects, so no filter is drawn.
CrossoverType CrossoverTypeOfCell(float typeCell) {
    const std::optional<int> code = CrossoverCodeOfCell(typeCell);
    if (!code) return {CrossoverFamily::Bessel, 0};
    return CrossoverTypeTable[static_cast<std::size_t>(*code)];
}

// Audio EQ Cookbook formulas at kSampleRate, divided through by a0 so that a[0] is 1. Only Peaking
// uses the gain, through A = 10^(gain/40). At 0 dB, A is 1, so alpha·A and alpha/A are equal and b
// matches a bit for bit, which sends the section down AddSectionLevels' exact 0 dB path.
BiquadCoefficients DesignBiquad(BiquadShape shape, double f0, double q, double gainDb) {
    const double w0 = f0 * kTwoPi / kSampleRate;
    const double alpha = std::sin(w0) / (q + q);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double c = std::cos(w0);
    double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (shape) {
    case BiquadShape::HighPass:
        b0 = (1 + c) * 0.5;
        b1 = -(1 + c);
        b2 = (1 + c) * 0.5;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
        break;
    case BiquadShape::LowPass:
        b0 = (1 - c) * 0.5;
        b1 = 1 - c;
        b2 = (1 - c) * 0.5;
        a0 = 1 + alpha;
        a1 = -2 * c;
        a2 = 1 - alpha;
        break;
    case BiquadShape::Peaking:
        b0 = 1 + alpha * A;
        b1 = -2 * c;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * c;
        a2 = 1 - alpha / A;
        break;
    }
    return {{1.0, a1 / a0, a2 / a0}, {b0 / a0, b1 / a0, b2 / a0}};
}

// H = N·conj(D)/|D|², the same operations as SquaredMagnitude before its magnitude step; a zero
// denominator gives inf or NaN.
void EvaluateBiquad(const BiquadCoefficients& c, ComplexResponse& out) {
    const detail::GridAngles& g = detail::Angles();
    for (std::size_t i = 0; i < kGridSize; ++i) {
        const double nre = c.b[0] + c.b[1] * g.cos1[i] + c.b[2] * g.cos2[i];
        const double nim = -(c.b[1] * g.sin1[i] + c.b[2] * g.sin2[i]);
        const double dre = 1.0 + c.a[1] * g.cos1[i] + c.a[2] * g.cos2[i];
        const double dim = -(c.a[1] * g.sin1[i] + c.a[2] * g.sin2[i]);
        const double d = dre * dre + dim * dim;
        out[i] = {(dim * nim + dre * nre) / d, (dre * nim - dim * nre) / d};
    }
}

double LevelDb(ComplexPoint h) { return 20.0 * std::log10(std::sqrt(h.re * h.re + h.im * h.im)); }

void AddBandResponse(double frequency, double q, double gainDb, ResponseRow& row) {
    AddSectionLevels(DesignBiquad(BiquadShape::Peaking, frequency, q, gainDb), row, 1);
}

// Slot 1 gives one biquad, slot 2 one biquad plus a first-order section, and slot 3 two biquads,
// each at 0 dB with the next Q of its family's row. The shape is pass + 1, so the high-pass (0)
// maps to BiquadShape::HighPass (1). Example: Butterworth slot 3 gives sections with Q 0.5412 and
// 1.3065.
int CrossoverSections(CrossoverPass pass, CrossoverFamily family, int slot, double frequency,
                      std::array<BiquadCoefficients, 3>& out) {
    if (!Selectable(family, slot)) return 0;
    const int order = kCrossoverOrderOfSlot[static_cast<std::size_t>(slot)];
    const auto& qs = CrossoverQTable[static_cast<std::size_t>(family)][static_cast<std::size_t>(slot)];
    const auto shape = static_cast<BiquadShape>(static_cast<int>(pass) + 1);
    int count = 0;
    for (int s = 0; s < order / 2; ++s) {
        out[static_cast<std::size_t>(count++)] =
            DesignBiquad(shape, frequency, qs[static_cast<std::size_t>(s)], 0.0);
    }
    if (order % 2 == 1) out[static_cast<std::size_t>(count++)] = FirstOrderSection(pass, frequency);
    return count;
}

void AddCrossoverResponse(CrossoverPass pass, CrossoverFamily family, int slot, double frequency,
                          ResponseRow& row) {
    std::array<BiquadCoefficients, 3> sections;
    const int count = CrossoverSections(pass, family, slot, frequency, sections);
    for (int s = 0; s < count; ++s) {
        // Two sections with the same Q have the same levels: compute once,
        // add twice, exactly as two evaluations would.
        const auto& c = sections[static_cast<std::size_t>(s)];
        // Only adjacent sections are compared; in the Q table, Linkwitz-Riley slot 3 (0.71, 0.71)
        // is the case that yields twins.
        const bool twin = s + 1 < count && c.a == sections[static_cast<std::size_t>(s + 1)].a &&
                          c.b == sections[static_cast<std::size_t>(s + 1)].b;
        AddSectionLevels(c, row, twin ? 2 : 1);
        if (twin) ++s;
    }
}

// Example: i = 0 gives 38; i = 419 gives trunc(-1181.58) = -1181, so 38 + 1181 = 1219.
int XOfIndex(int i) { return TruncateToInt(38.0 - std::trunc(i * -2.82)); }

// Example: 0 dB gives 12·7.778 + 257 = 350.336, truncated to 350; -24 dB gives 537.008, truncated
// to 537.
int YOfDb(double levelDb) { return TruncateToInt((12.0 - levelDb) * 7.778 + 257.0); }

// Inverts XOfIndex and YOfDb. A column below 35 gives 35, and 395 or more gives 395; x = 600 gives
// 562/2.82 ≈ 199.3, so index 199. Gain is cut to tenths before the clamp, so the limits come back
// exact; y = 350 gives about 0.043 dB before the cut.
BandPoint PointToBand(int x, int y) {
    const double column = (static_cast<double>(x) - 38.0) / 2.82;
    int index = 35;
    if (column >= 395.0) {
        index = 395;
    } else if (column >= 35.0) {
        index = static_cast<int>(column);
    }
    float gain = static_cast<float>(12.0 - (static_cast<double>(y) - 257.0) / 7.778);
    TrimDecimals(gain, FormatKind::Tenths);
    if (gain > kBandGainLimits.high) gain = kBandGainLimits.high;
    if (gain < kBandGainLimits.low) gain = kBandGainLimits.low;
    return {index, FrequencyTable[static_cast<std::size_t>(index)], gain};
}

}  // namespace velotune
