#include "graph/math/GridMagnitudes.h"

#include <cmath>

#include "model/ValueTables.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELOTUNE_X86_KERNELS 1
#endif

// Results depend on every product being rounded before it is added: the
// project builds in ISO C++ mode, where GCC does not fuse multiply-adds.

namespace velotune::detail {
namespace {

// 2π f / 192000 with f in tenths of a hertz: one quotient, formed once.
constexpr double kAngleStep = 3.141592653589793 / 960000.0;

GridAngles MakeAngles() {
    GridAngles g{};
    for (std::size_t i = 0; i < kGridSize; ++i) {
        // The grid frequency in whole tenths of a hertz (single-precision
        // product, truncated).
        const int tenths = static_cast<int>(FrequencyTable[i] * 10.0f);
        const double w = tenths * kAngleStep;
        g.cos1[i] = std::cos(w);
        g.sin1[i] = std::sin(w);
        g.cos2[i] = std::cos(2.0 * w);
        g.sin2[i] = std::sin(2.0 * w);
    }
    return g;
}

// |H|² of the biquad at grid points given by cos ω, sin ω, cos 2ω and sin 2ω:
// one point (V = double) or two or four at once (__m128d, __m256d, which take
// the same operators, a scalar operand standing for every lane). Every path
// runs this one sequence of operations, so every path gives the same bits; `d`
// receives the denominator's squared magnitude. Always inlined, so a vector
// path's operations are built for the instruction set of the function that
// calls it.
template <class V>
[[gnu::always_inline]] inline void SquaredMagnitude(const BiquadCoefficients& c, const V& c1, const V& s1,
                                                    const V& c2, const V& s2, V& squared, V& d) {
    const V nre = c.b[0] + c.b[1] * c1 + c.b[2] * c2;
    const V nim = -(c.b[1] * s1 + c.b[2] * s2);
    const V dre = 1.0 + c.a[1] * c1 + c.a[2] * c2;
    const V dim = -(c.a[1] * s1 + c.a[2] * s2);
    d = dre * dre + dim * dim;
    const V hre = (dim * nim + dre * nre) / d;
    const V him = (dre * nim - dim * nre) / d;
    squared = hre * hre + him * him;
}

#if defined(VELOTUNE_X86_KERNELS)
void MagnitudesSse2(const BiquadCoefficients& c, const GridAngles& g, std::array<double, kGridSize>& out) {
    static_assert(kGridSize % 2 == 0);
    for (std::size_t i = 0; i < kGridSize; i += 2) {
        __m128d squared, d;
        SquaredMagnitude(c, _mm_loadu_pd(&g.cos1[i]), _mm_loadu_pd(&g.sin1[i]), _mm_loadu_pd(&g.cos2[i]),
                         _mm_loadu_pd(&g.sin2[i]), squared, d);
        _mm_storeu_pd(&out[i], _mm_sqrt_pd(squared));
    }
}

__attribute__((target("avx"))) void MagnitudesAvx(const BiquadCoefficients& c, const GridAngles& g,
                                                  std::array<double, kGridSize>& out) {
    static_assert(kGridSize % 4 == 0);
    for (std::size_t i = 0; i < kGridSize; i += 4) {
        __m256d squared, d;
        SquaredMagnitude(c, _mm256_loadu_pd(&g.cos1[i]), _mm256_loadu_pd(&g.sin1[i]),
                         _mm256_loadu_pd(&g.cos2[i]), _mm256_loadu_pd(&g.sin2[i]), squared, d);
        _mm256_storeu_pd(&out[i], _mm256_sqrt_pd(squared));
    }
}
#endif

}  // namespace

const GridAngles& Angles() {
    static const GridAngles angles = MakeAngles();
    return angles;
}

double GridMagnitude(const BiquadCoefficients& c, std::size_t i, double& d) {
    const GridAngles& g = Angles();
    double squared = 0.0;
    SquaredMagnitude(c, g.cos1[i], g.sin1[i], g.cos2[i], g.sin2[i], squared, d);
    return std::sqrt(squared);
}

bool Available(MagnitudePath path) {
    switch (path) {
    case MagnitudePath::Plain: return true;
#if defined(VELOTUNE_X86_KERNELS)
    case MagnitudePath::Sse2: return true;
    case MagnitudePath::Avx: return __builtin_cpu_supports("avx");
#else
    case MagnitudePath::Sse2:
    case MagnitudePath::Avx: return false;
#endif
    }
    return false;
}

MagnitudePath FastestPath() {
    static const MagnitudePath fastest = Available(MagnitudePath::Avx)    ? MagnitudePath::Avx
                                         : Available(MagnitudePath::Sse2) ? MagnitudePath::Sse2
                                                                          : MagnitudePath::Plain;
    return fastest;
}

void GridMagnitudes(const BiquadCoefficients& c, MagnitudePath path, std::array<double, kGridSize>& out) {
#if defined(VELOTUNE_X86_KERNELS)
    if (path == MagnitudePath::Avx && Available(path)) return MagnitudesAvx(c, Angles(), out);
    if (path == MagnitudePath::Sse2) return MagnitudesSse2(c, Angles(), out);
#endif
    double d = 0.0;
    for (std::size_t i = 0; i < kGridSize; ++i) out[i] = GridMagnitude(c, i, d);
}

}  // namespace velotune::detail
