/*
 * Turns a settings record into three section chains (input, treble, bass) plus a delay. A chain's
 * frequency response is its gain times each section's value at z^-1 and z^-2.
 */
#include "sim/audio/ProcessorDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "graph/math/ChannelResponse.h"
#include "model/ChannelLayout.h"

namespace velotune::simaudio {

namespace {

// A level cell in dB, held to the level limits; not a number is silence.
double LevelGain(float cell) {
    // A cell of -6 dB gives 10^(-6/20), about 0.501.
    if (std::isnan(cell)) return 0.0;
    return std::pow(10.0, std::clamp(cell, kLevelLimits.low, kLevelLimits.high) / 20.0);
}

Chain ChainOf(const CellValues& cells, ChannelId channel) {
    PageValues values = graph::PageValuesFromCells(cells, channel);
    graph::TakeGainsFromIndices(values);
    Chain chain;
    for (int f = 0; f < values.crossoverCount; ++f) {
        const CrossoverValues& x = values.crossovers[static_cast<std::size_t>(f)];
        std::array<BiquadCoefficients, 3> sections;
        // The first crossover filter is the high-pass and any later one the low-pass. Each section
        // keeps its own slot, kHighPassSlot + s or kLowPassSlot + s.
        const auto pass = f == 0 ? CrossoverPass::HighPass : CrossoverPass::LowPass;
        const int n = CrossoverSections(pass, x.type.family, x.type.slot, x.frequency, sections);
        for (int s = 0; s < n; ++s) {
            chain.add(Section::Of(sections[static_cast<std::size_t>(s)]),
                      (f == 0 ? kHighPassSlot : kLowPassSlot) + s);
        }
    }
    for (int b = 0; b < kBandCount; ++b) {
        const auto k = static_cast<std::size_t>(b);
        const BiquadCoefficients c =
            DesignBiquad(BiquadShape::Peaking, values.bandFrequency[k], values.bandQ[k], values.bandGain[k]);
        // A peaking section at 0 dB has equal numerator and denominator, so it is skipped and its
        // slot stays unused.
        if (c.a == c.b) continue;  // 0 dB: exactly nothing
        chain.add(Section::Of(c), b);
    }
    const ChannelLayout& layout = ChannelLayoutOf(channel);
    chain.gain = LevelGain(cells[static_cast<std::size_t>(layout.levelCell)]);
    return chain;
}

}  // namespace

void Chain::add(const Section& s, int slot) {
    // The arrays are fixed at kMaxSections entries, so a caller must not add more sections than
    // that.
    sections[static_cast<std::size_t>(count)] = s;
    slots[static_cast<std::size_t>(count)] = static_cast<std::uint8_t>(slot);
    ++count;
}

std::complex<double> ProcessorDelayTerm(double hz) {
    return std::polar(1.0, -2.0 * std::numbers::pi * hz / kProcessorRate);
}

std::complex<double> Chain::responseAt(double hz) const {
    const std::complex<double> z1 = ProcessorDelayTerm(hz);
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h = gain;
    for (int s = 0; s < count; ++s) h *= sections[static_cast<std::size_t>(s)].at(z1, z2);
    return h;
}

ProcessorDesign DesignProcessor(const CellValues& cells) {
    ProcessorDesign d;
    d.input = ChainOf(cells, ChannelId::Input);
    d.treble = ChainOf(cells, ChannelId::TrebleOutput);
    d.bass = ChainOf(cells, ChannelId::BassOutput);
    // Mute and phase as the pages read their cells.
    if (MuteCellIsOn(cells[cell::kTrebleMute])) d.treble.gain = 0.0;
    if (MuteCellIsOn(cells[cell::kBassMute])) d.bass.gain = 0.0;
    // A phase cell of 1 or more after truncation inverts the output; 0.9 does not.
    if (std::trunc(cells[cell::kTreblePhase]) >= 1.0f) d.treble.gain = -d.treble.gain;
    if (std::trunc(cells[cell::kBassPhase]) >= 1.0f) d.bass.gain = -d.bass.gain;
    // The delay in 0.1 ms steps, held to the delay limits, to the nearest sample at 192 kHz.
    const float held = cells[cell::kInputDelay];
    // A cell holding NaN counts as no delay.
    const float delay = std::isnan(held) ? 0.0f : std::clamp(held, kDelayLimits.low, kDelayLimits.high);
    // Milliseconds become samples: 2.5 ms gives 2.5 × 192000 / 1000 = 480, and the result is held
    // to 0..kMaxDelaySamples.
    d.delaySamples =
        std::clamp(static_cast<int>(std::lround(delay * kProcessorRate / 1000.0)), 0, kMaxDelaySamples);
    return d;
}

}  // namespace velotune::simaudio
