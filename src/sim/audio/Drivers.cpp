/*
 * Builds each driver's fixed response as a Chain of 192 kHz biquads, one per listed part in list
 * order, and evaluates it at a frequency. The woofer also gets a pure delay.
 */
#include "sim/audio/Drivers.h"

#include <initializer_list>
#include <numbers>

namespace velotune::simaudio {

namespace {

struct Part {
    BiquadShape shape;
    double hz, q, db;
};

// Slots are simply the parts' positions, counting from 0.
Chain Design(std::initializer_list<Part> parts, double gain) {
    Chain chain;
    int slot = 0;
    for (const Part& p : parts) chain.add(Section::Of(DesignBiquad(p.shape, p.hz, p.q, p.db)), slot++);
    chain.gain = gain;
    return chain;
}

}  // namespace

const Chain& TweeterChain() {
    // A gain of -2.0 is 6.02 dB up with inverted polarity.
    static const Chain chain = Design({{BiquadShape::HighPass, 1100.0, 1.3, 0.0},
                                       {BiquadShape::Peaking, 4000.0, 1.5, -2.5},
                                       {BiquadShape::Peaking, 13000.0, 2.0, 3.0},
                                       {BiquadShape::LowPass, 25000.0, 0.7, 0.0}},
                                      -2.0);
    return chain;
}

const Chain& WooferChain() {
    static const Chain chain = Design({{BiquadShape::HighPass, 50.0, 0.9, 0.0},
                                       {BiquadShape::Peaking, 800.0, 1.2, 2.5},
                                       {BiquadShape::LowPass, 3500.0, 0.7, 0.0},
                                       {BiquadShape::Peaking, 6000.0, 5.0, 5.0}},
                                      1.0);
    return chain;
}

std::complex<double> TweeterResponse(double hz) { return TweeterChain().responseAt(hz); }

std::complex<double> WooferResponse(double hz) {
    return WooferChain().responseAt(hz) *
           std::polar(1.0, -2.0 * std::numbers::pi * hz * kWooferLagSamples / kProcessorRate);
}

}  // namespace velotune::simaudio
