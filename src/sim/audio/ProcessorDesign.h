#pragma once
// The simulated processor's signal path for one record of settings, as
// sections at 192 kHz: the input level and ten input bands, the input
// delay, then per output its crossover filters, its ten bands, its level,
// mute and phase. The values are read as a page reads them after a reload
// (clamped, snapped to the tables, gains from their table index) and the
// sections are the graph's own, so the path realises the drawn response.
// The limiters and the input location are not simulated: the path stays
// linear, as a measurement needs.
// Pure functions; any thread.

#include <array>
#include <complex>
#include <cstdint>

#include "model/ChannelLayout.h"
#include "model/ParameterStore.h"
#include "sim/audio/Section.h"

namespace velotune::simaudio {

// Ten bands and up to three sections for each of two crossover filters.
inline constexpr int kMaxSections = 16;
// Slots: bands 0..9, the high-pass 10..12, the low-pass 13..15.
inline constexpr int kHighPassSlot = 10;
inline constexpr int kLowPassSlot = 13;
// The input delay's limit (10 ms) at 192 kHz: 1920.
inline constexpr auto kMaxDelaySamples = static_cast<int>(kDelayLimits.high * kProcessorRate / 1000.0);

// A channel's sections in the order they run; a 0 dB band (b = a exactly)
// is left out. Each section keeps its slot, so that the audio thread keeps
// a section's state across a change of its coefficients.
struct Chain {
    std::array<Section, kMaxSections> sections{};
    std::array<std::uint8_t, kMaxSections> slots{};
    int count = 0;
    double gain = 1.0;  // level, mute (0) and phase (-1) together

    void add(const Section& s, int slot);
    std::complex<double> responseAt(double hz) const;
};

struct ProcessorDesign {
    Chain input;
    Chain treble;
    Chain bass;
    int delaySamples = 0;  // at 192 kHz
};

ProcessorDesign DesignProcessor(const CellValues& cells);

// z^-1 and z^-2 at `hz` for the processor's rate.
std::complex<double> ProcessorDelayTerm(double hz);

}  // namespace velotune::simaudio
