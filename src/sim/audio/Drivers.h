#pragma once
// The two drivers of the simulated loudspeaker, each with a response of its
// own, at the processor's rate: a woofer in a closed box (its bass roll-off,
// a baffle step, its natural top end and a cone break-up) and a dome
// tweeter (its resonance, a dip and a presence peak), 6 dB more sensitive
// than the woofer and wired the other way round, as the factory crossover
// wants it. The woofer's sound starts 0.1 ms after the tweeter's (its voice
// coil sits further back). Constant; any thread.

#include <complex>

#include "sim/audio/ProcessorDesign.h"

namespace velotune::simaudio {

inline constexpr int kWooferLagSamples = 20;  // at 192 kHz

const Chain& TweeterChain();
const Chain& WooferChain();

// What each driver adds at `hz`, the woofer's lag included.
std::complex<double> TweeterResponse(double hz);
std::complex<double> WooferResponse(double hz);

}  // namespace velotune::simaudio
