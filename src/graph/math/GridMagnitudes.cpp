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

#if defined(VELOTUNE_X86_KERNELS)
void MagnitudesSse2(const BiquadCoefficients& c, const GridAngles& g, std::array<double, kGridSize>& out) {
    static_assert(kGridSize % 2 == 0);
    const __m128d b0 = _mm_set1_pd(c.b[0]), b1 = _mm_set1_pd(c.b[1]), b2 = _mm_set1_pd(c.b[2]);
    const __m128d a1 = _mm_set1_pd(c.a[1]), a2 = _mm_set1_pd(c.a[2]);
    const __m128d one = _mm_set1_pd(1.0), sign = _mm_set1_pd(-0.0);
    for (std::size_t i = 0; i < kGridSize; i += 2) {
        const __m128d c1 = _mm_loadu_pd(&g.cos1[i]), s1 = _mm_loadu_pd(&g.sin1[i]);
        const __m128d c2 = _mm_loadu_pd(&g.cos2[i]), s2 = _mm_loadu_pd(&g.sin2[i]);
        const __m128d nre = _mm_add_pd(_mm_add_pd(b0, _mm_mul_pd(b1, c1)), _mm_mul_pd(b2, c2));
        const __m128d nim = _mm_xor_pd(_mm_add_pd(_mm_mul_pd(b1, s1), _mm_mul_pd(b2, s2)), sign);
        const __m128d dre = _mm_add_pd(_mm_add_pd(one, _mm_mul_pd(a1, c1)), _mm_mul_pd(a2, c2));
        const __m128d dim = _mm_xor_pd(_mm_add_pd(_mm_mul_pd(a1, s1), _mm_mul_pd(a2, s2)), sign);
        const __m128d d = _mm_add_pd(_mm_mul_pd(dre, dre), _mm_mul_pd(dim, dim));
        const __m128d hre = _mm_div_pd(_mm_add_pd(_mm_mul_pd(dim, nim), _mm_mul_pd(dre, nre)), d);
        const __m128d him = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(dre, nim), _mm_mul_pd(dim, nre)), d);
        _mm_storeu_pd(&out[i], _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(hre, hre), _mm_mul_pd(him, him))));
    }
}

__attribute__((target("avx"))) void MagnitudesAvx(const BiquadCoefficients& c, const GridAngles& g,
                                                  std::array<double, kGridSize>& out) {
    static_assert(kGridSize % 4 == 0);
    const __m256d b0 = _mm256_set1_pd(c.b[0]), b1 = _mm256_set1_pd(c.b[1]), b2 = _mm256_set1_pd(c.b[2]);
    const __m256d a1 = _mm256_set1_pd(c.a[1]), a2 = _mm256_set1_pd(c.a[2]);
    const __m256d one = _mm256_set1_pd(1.0), sign = _mm256_set1_pd(-0.0);
    for (std::size_t i = 0; i < kGridSize; i += 4) {
        const __m256d c1 = _mm256_loadu_pd(&g.cos1[i]), s1 = _mm256_loadu_pd(&g.sin1[i]);
        const __m256d c2 = _mm256_loadu_pd(&g.cos2[i]), s2 = _mm256_loadu_pd(&g.sin2[i]);
        const __m256d nre = _mm256_add_pd(_mm256_add_pd(b0, _mm256_mul_pd(b1, c1)), _mm256_mul_pd(b2, c2));
        const __m256d nim = _mm256_xor_pd(_mm256_add_pd(_mm256_mul_pd(b1, s1), _mm256_mul_pd(b2, s2)), sign);
        const __m256d dre = _mm256_add_pd(_mm256_add_pd(one, _mm256_mul_pd(a1, c1)), _mm256_mul_pd(a2, c2));
        const __m256d dim = _mm256_xor_pd(_mm256_add_pd(_mm256_mul_pd(a1, s1), _mm256_mul_pd(a2, s2)), sign);
        const __m256d d = _mm256_add_pd(_mm256_mul_pd(dre, dre), _mm256_mul_pd(dim, dim));
        const __m256d hre = _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(dim, nim), _mm256_mul_pd(dre, nre)), d);
        const __m256d him = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(dre, nim), _mm256_mul_pd(dim, nre)), d);
        _mm256_storeu_pd(&out[i],
                         _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(hre, hre), _mm256_mul_pd(him, him))));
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
    const double nre = c.b[0] + c.b[1] * g.cos1[i] + c.b[2] * g.cos2[i];
    const double nim = -(c.b[1] * g.sin1[i] + c.b[2] * g.sin2[i]);
    const double dre = 1.0 + c.a[1] * g.cos1[i] + c.a[2] * g.cos2[i];
    const double dim = -(c.a[1] * g.sin1[i] + c.a[2] * g.sin2[i]);
    d = dre * dre + dim * dim;
    const double hre = (dim * nim + dre * nre) / d;
    const double him = (dre * nim - dim * nre) / d;
    return std::sqrt(hre * hre + him * him);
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
