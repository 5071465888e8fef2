#pragma once
// The response an equaliser file stands for, on the graph grid: its filters
// as the equaliser programs that write such files apply them, Audio EQ
// Cookbook biquads at 48 kHz, summed; and its "GraphicEQ:" curves,
// interpolated linearly in dB over log frequency and constant beyond their
// ends. This is what Import EQ fits the bands to.
//
// Peaking filters (PK, PEQ, Modal) need a frequency, a gain and a Q or a
// bandwidth; shelves (LS, LSC, HS, HSC, ...) a frequency and a gain, and
// take a Q, a slope in dB per octave (the cookbook's S is slope / 12, so
// "12 dB" is the steepest shelf without overshoot) or neither (Q 0.71); a
// shelf's frequency is the cookbook's, where it is half way. Notches (NO)
// and band-pass filters (BP, 0 dB at the peak) need a frequency and a Q or
// bandwidth. A bandwidth is the cookbook's, in octaves between the -3 dB
// (half-gain) points of the digital filter. Pure; any thread.

#include <string>

#include "eq/EqText.h"
#include "graph/math/ResponseMath.h"

namespace velotune::fit {

// The sample rate the file's filters are designed for.
inline constexpr double kFileSampleRate = 48000.0;

// Whether a filter's kind belongs to the file's band response (and not to
// the crossovers, or to nothing a level can show).
bool ShapesResponse(const eq::EqFilter& filter);

// Why such a filter cannot be evaluated ("no Q"), or "" when it can.
std::string ResponseProblem(const eq::EqFilter& filter);

// Adds the filter's level to `row`; the filter must have no problem. A
// notch's infinite cut is held at kDeepestDb.
void AddFilterResponse(const eq::EqFilter& filter, ResponseRow& row);
inline constexpr double kDeepestDb = -60.0;

void AddGraphicResponse(const eq::EqGraphic& curve, ResponseRow& row);

}  // namespace velotune::fit
