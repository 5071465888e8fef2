/*
 * Designs biquads at a 192 kHz sample rate with the cookbook formulas and adds each section's
 * magnitude in dB to a grid row, one frequency at a time. Design returns coefficients normalised
 * so a[0] is 1, and AddSection evaluates one section over the grid. AddBand is a single peaking
 * section. AddCrossover chains order/2 biquads and, when the order is odd, adds a first-order
 * section.
 */
#pragma once
// The response formulas evaluated the plain way, point by point, with every
// sine and cosine computed where it is used. The production code must give
// exactly these bits; the tests and the benchmark compare against it.

#include <cmath>
#include <cstddef>

#include "graph/math/ResponseMath.h"
#include "model/ValueTables.h"

namespace velotune::reference {

inline BiquadCoefficients Design(int shape, double f0, double q, double gain) {
    const double w0 = f0 * 6.283185307179586 / 192000.0;
    const double alpha = std::sin(w0) / (q + q);
    const double A = std::pow(10.0, gain / 40.0);
    const double c = std::cos(w0);
    double b[3] = {0, 0, 0};
    double a[3] = {1, 0, 0};
    // Shape 1 takes the cookbook high-pass coefficients and shape 2 the low-pass; any other shape
    // is peaking, with A = 10^(gain/40).
    if (shape == 1) {
        b[0] = (1 + c) * 0.5, b[1] = -(1 + c), b[2] = (1 + c) * 0.5;
        a[0] = 1 + alpha, a[1] = -2 * c, a[2] = 1 - alpha;
    } else if (shape == 2) {
        b[0] = (1 - c) * 0.5, b[1] = 1 - c, b[2] = (1 - c) * 0.5;
        a[0] = 1 + alpha, a[1] = -2 * c, a[2] = 1 - alpha;
    } else {
        b[0] = 1 + alpha * A, b[1] = -2 * c, b[2] = 1 - alpha * A;
        a[0] = 1 + alpha / A, a[1] = -2 * c, a[2] = 1 - alpha / A;
    }
    BiquadCoefficients out{};
    for (int k = 0; k < 3; ++k) out.b[k] = b[k] / a[0];
    out.a[1] = a[1] / a[0];
    out.a[2] = a[2] / a[0];
    out.a[0] = 1.0;
    return out;
}

inline void AddSection(const BiquadCoefficients& c, ResponseRow& row) {
    const double step = 3.141592653589793 / 960000.0;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        // n is the frequency in tenths of a hertz, truncated, and w = n·π/960000 is 2πf/192000;
        // 1000 Hz gives n = 10000 and w ≈ 0.0327 rad.
        const int n = static_cast<int>(FrequencyTable[i] * 10.0f);
        const double w = n * step;
        double nre = c.b[0], nim = 0.0, dre = 1.0, dim = 0.0;
        for (int k = 1; k <= 2; ++k) {
            nre += c.b[k] * std::cos(k * w);
            nim += c.b[k] * std::sin(k * w);
            dre += c.a[k] * std::cos(k * w);
            dim += c.a[k] * std::sin(k * w);
        }
        // The sums above used +sin; negating them gives the e^(-jkw) terms of the transfer
        // function.
        nim = -nim;
        dim = -dim;
        const double d = dre * dre + dim * dim;
        // H = N/D is computed as N times the conjugate of D, divided by |D|².
        const double hre = (dim * nim + dre * nre) / d;
        const double him = (dre * nim - dim * nre) / d;
        row[i] += 20.0 * std::log10(std::sqrt(hre * hre + him * him));
    }
}

inline void AddBand(double f, double q, double gain, ResponseRow& row) { AddSection(Design(3, f, q, gain), row); }

inline void AddCrossover(int pass, int family, int slot, double f, ResponseRow& row) {
    const int order = kCrossoverOrderOfSlot[static_cast<std::size_t>(slot)];
    for (int s = 0; s < order / 2; ++s) {
        // pass + 1 selects Design's shape, so 0 gives high-pass and 1 low-pass; each section's Q
        // comes from the crossover table by family, slot and section.
        AddSection(Design(pass + 1, f, CrossoverQTable[family][slot][s], 0.0), row);
    }
    if (order % 2 == 1) {
        const double wc = f * 6.283185307179586;
        // k is the bilinear constant prewarped so the first-order cutoff lands exactly at f.
        const double k = wc / std::tan(f * 3.141592653589793 / 192000.0);
        BiquadCoefficients c{};
        c.a[0] = 1.0;
        c.a[1] = (wc - k) / (k + wc);
        c.b[0] = pass == 0 ? k / (k + wc) : wc / (k + wc);
        c.b[1] = pass == 0 ? -k / (k + wc) : wc / (k + wc);
        AddSection(c, row);
    }
}

}  // namespace velotune::reference
