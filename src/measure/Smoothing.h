#pragma once
// Fractional-octave smoothing of a power spectrum on a uniform frequency
// grid: the mean power over [f / 2^(1/2N), f * 2^(1/2N)], the spectrum taken
// as a straight line between its bins, so that a band narrower than a bin
// (low frequencies) reads the spectrum in between rather than a step.
// Immutable after construction; any thread.

#include <cstddef>
#include <span>
#include <vector>

namespace velotune::measure {

class PowerSmoother {
public:
    // power[i] at i * binHz; only lowHz..highHz is read (the band that
    // was measured), a band reaching past it is cut there.
    PowerSmoother(std::vector<double> power, double binHz, double lowHz, double highHz);

    // The mean power around `hz`; `fraction` 0 reads the spectrum at hz.
    double at(double hz, int fraction) const;

private:
    // The integral of the spectrum from bin 0 to x (in bins).
    double integral(double x) const;
    std::vector<double> power_;
    std::vector<double> sum_;  // integral up to each bin
    double binHz_;
    double low_;  // in bins
    double high_;
};

}  // namespace velotune::measure
