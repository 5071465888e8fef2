#include "fit/BandShape.h"

#include <cmath>

#include "graph/math/GridMagnitudes.h"

namespace velotune::fit {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDbPerNeper = 4.342944819032518;  // 10 / ln 10: 10 log10 x = kDbPerNeper ln x
constexpr double kLn10Over40 = 0.05756462732485114;

struct Shape {
    double cosW0, v2, u2;  // (alpha A)^2 and (alpha / A)^2
    double w0CotW0;        // d ln(alpha) / d ln f0
};

Shape ShapeOf(const BandParams& band) {
    const double w0 = std::exp(band.logHz) * kTwoPi / kSampleRate;
    const double alpha = std::sin(w0) / (2.0 * std::exp(band.logQ));
    const double a = std::pow(10.0, band.gainDb / 40.0);
    return {std::cos(w0), alpha * alpha * a * a, alpha * alpha / (a * a), w0 * std::cos(w0) / std::sin(w0)};
}

// sin^2 of the grid's angles, formed once.
const ResponseRow& SineSquares() {
    static const ResponseRow squares = [] {
        ResponseRow s{};
        const detail::GridAngles& g = detail::Angles();
        for (std::size_t i = 0; i < kGridSize; ++i) s[i] = g.sin1[i] * g.sin1[i];
        return s;
    }();
    return squares;
}

// ln x. Far from its centre a band's |H|^2 is within a hair of 1, where
// three terms of the series give the logarithm to 1e-12 at a fraction of
// the cost of the library's log; that is most of the grid for most bands.
double LogOfRatio(double x) {
    const double t = x - 1.0;
    if (std::fabs(t) < 1e-3) return t * (1.0 - t * (0.5 - t * (1.0 / 3.0)));
    return std::log(x);
}

}  // namespace

void BandLevels(const BandParams& band, ResponseRow& levelDb) {
    const Shape s = ShapeOf(band);
    const detail::GridAngles& g = detail::Angles();
    const ResponseRow& sin2 = SineSquares();
    for (std::size_t i = 0; i < kGridSize; ++i) {
        const double p = (s.cosW0 - g.cos1[i]) * (s.cosW0 - g.cos1[i]);
        levelDb[i] = kDbPerNeper * LogOfRatio((p + s.v2 * sin2[i]) / (p + s.u2 * sin2[i]));
    }
}

void BandLevelsAndSlopes(const BandParams& band, ResponseRow& levelDb, BandSlopes& slopes) {
    const Shape s = ShapeOf(band);
    const double w0 = std::exp(band.logHz) * kTwoPi / kSampleRate;
    const double dCosW0 = -std::sin(w0) * w0;  // d cos w0 / d ln f0
    const detail::GridAngles& g = detail::Angles();
    const ResponseRow& sin2 = SineSquares();
    for (std::size_t i = 0; i < kGridSize; ++i) {
        const double gap = s.cosW0 - g.cos1[i];
        const double p = gap * gap;
        const double vs = s.v2 * sin2[i];
        const double us = s.u2 * sin2[i];
        const double n = p + vs;
        const double d = p + us;
        levelDb[i] = kDbPerNeper * LogOfRatio(n / d);
        const double dp = 2.0 * gap * dCosW0;
        const double stretch = 2.0 * s.w0CotW0;  // d ln(alpha^2) / d ln f0
        slopes.d[0][i] = kDbPerNeper * ((dp + stretch * vs) / n - (dp + stretch * us) / d);
        slopes.d[1][i] = kDbPerNeper * 2.0 * kLn10Over40 * (vs / n + us / d);
        slopes.d[2][i] = kDbPerNeper * (-2.0 * vs / n + 2.0 * us / d);
    }
}

}  // namespace velotune::fit
