/*
 * Builds a running trapezoid integral of the power spectrum once, in the constructor. at() then
 * averages over a fractional-octave band as the difference of two integrals divided by the band's
 * width in bins. If the band has no width, it reads the spectrum by linear interpolation instead.
 */
#include "measure/Smoothing.h"

#include <algorithm>
#include <cmath>

namespace velotune::measure {

PowerSmoother::PowerSmoother(std::vector<double> power, double binHz, double lowHz, double highHz)
    : power_(std::move(power)), binHz_(binHz) {
    // Padding to two bins keeps power_[k + 1] valid; an empty spectrum becomes two zeros.
    if (power_.size() < 2) power_.resize(2, power_.empty() ? 0.0 : power_[0]);
    const double last = static_cast<double>(power_.size() - 1);
    low_ = std::clamp(lowHz / binHz_, 0.0, last);
    high_ = std::clamp(highHz / binHz_, low_, last);
    sum_.assign(power_.size(), 0.0);
    // Trapezoid rule: sum_[i] is the exact integral of the piecewise-linear spectrum from bin 0 to
    // bin i.
    for (std::size_t i = 1; i < power_.size(); ++i) sum_[i] = sum_[i - 1] + 0.5 * (power_[i - 1] + power_[i]);
}

double PowerSmoother::integral(double x) const {
    const double last = static_cast<double>(power_.size() - 1);
    x = std::clamp(x, 0.0, last);
    // Capping k at size - 2 makes x at the last bin use the final segment with t = 1.
    const auto k = std::min(static_cast<std::size_t>(x), power_.size() - 2);
    const double t = x - static_cast<double>(k);
    // Integral of the line within bin k: with power 1 and 3 at either end and t = 0.5, it is 0.5 +
    // 0.25 = 0.75.
    return sum_[k] + t * power_[k] + 0.5 * t * t * (power_[k + 1] - power_[k]);
}

double PowerSmoother::at(double hz, int fraction) const {
    const double x = std::clamp(hz / binHz_, low_, high_);
    if (fraction > 0) {
        // For N = 6, half = 2^(1/12) ≈ 1.059, so the band runs about 6 % either side of hz.
        const double half = std::exp2(0.5 / fraction);
        const double low = std::clamp(x / half, low_, high_);
        const double high = std::clamp(x * half, low_, high_);
        // When clamping at the band's edges leaves next to no width, the point value is used
        // instead.
        if (high - low > 1e-9) return (integral(high) - integral(low)) / (high - low);
    }
    const double c = x;
    const auto k = std::min(static_cast<std::size_t>(c), power_.size() - 2);
    const double t = c - static_cast<double>(k);
    return power_[k] + t * (power_[k + 1] - power_[k]);
}

}  // namespace velotune::measure
