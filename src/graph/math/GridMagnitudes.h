#pragma once
// The inner loop of the response math: |H| of one biquad section at the 420
// grid frequencies, from sines and cosines of the grid computed once.
// Several paths (plain, SSE2, AVX) do the very same IEEE operations in the
// same order, so every path gives the same bits; the tests hold each
// available path to the plain one. Any thread.

#include <array>
#include <cstddef>

#include "graph/math/ResponseMath.h"

namespace velotune::detail {

struct GridAngles {
    std::array<double, kGridSize> cos1, sin1, cos2, sin2;  // of ω and 2ω
};
const GridAngles& Angles();

// |H| at grid point i; `d` receives the denominator's squared magnitude.
double GridMagnitude(const BiquadCoefficients& c, std::size_t i, double& d);

enum class MagnitudePath { Plain, Sse2, Avx };
bool Available(MagnitudePath path);
MagnitudePath FastestPath();  // decided once per process
void GridMagnitudes(const BiquadCoefficients& c, MagnitudePath path, std::array<double, kGridSize>& out);

}  // namespace velotune::detail
