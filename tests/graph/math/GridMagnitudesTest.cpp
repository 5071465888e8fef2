/*
 * Checks that each vector magnitude path the processor supports writes exactly the bits the plain
 * path writes into a grid array. It does this for 500 seeded random designs and three hand-made
 * edge sections.
 */
#include "graph/math/GridMagnitudes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace velotune::detail {
namespace {

// Every vector path must give the plain loop's bits (NaN counts as NaN).
TEST(GridMagnitudes, EveryPathGivesThePlainBits) {
    // A fixed seed gives the same 500 sections on every run, so a failure can be repeated.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> frequency(1.0, 96000.0), q(0.1, 200.0), gain(-40.0, 40.0);
    std::vector<BiquadCoefficients> sections;
    for (int n = 0; n < 500; ++n) {
        sections.push_back(DesignBiquad(static_cast<BiquadShape>(1 + n % 3), frequency(random), q(random), gain(random)));
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    sections.push_back({{1.0, nan, 0.0}, {1.0, 0.0, 0.0}});
    sections.push_back({{1.0, -2.0, 1.0}, {1.0, -2.0, 1.0}});  // a zero of the denominator at 0 Hz
    sections.push_back({{1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}});    // |H| = 0

    for (const MagnitudePath path : {MagnitudePath::Sse2, MagnitudePath::Avx}) {
        // A path the processor cannot run is skipped, not failed.
        if (!Available(path)) continue;
        for (const BiquadCoefficients& c : sections) {
            std::array<double, kGridSize> plain{}, fast{};
            GridMagnitudes(c, MagnitudePath::Plain, plain);
            GridMagnitudes(c, path, fast);
            for (std::size_t i = 0; i < kGridSize; ++i) {
                if (std::isnan(plain[i]) && std::isnan(fast[i])) continue;
                // Comparing bits rather than values fails on any rounding difference and also
                // tells +0 from -0; two NaNs pass whatever their bits.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(fast[i]), std::bit_cast<std::uint64_t>(plain[i]))
                    << "path " << static_cast<int>(path) << " index " << i;
            }
        }
    }
}

}  // namespace
}  // namespace velotune::detail
