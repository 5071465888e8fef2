#pragma once
// What a channel page edits and its response graph draws: the band members,
// the table indices every band value is stepped from, the crossover filters
// and the selected graph row. The page owns one of these; the graph reads it
// and, while painting, refreshes the band gains from their indices.
//
// Thread contract: window thread only (plain data, no Qt).

#include <array>

#include "graph/math/ResponseMath.h"
#include "model/ParameterStore.h"

namespace velotune {

// Graph rows (and markers) after the ten bands.
inline constexpr int kHighPassRow = 10;
inline constexpr int kLowPassRow = 11;

struct CrossoverValues {
    float frequency = 0;                             // Hz, as the page shows it
    int frequencyIndex = 0;                          // its FrequencyTable index, stepped by the spin
    CrossoverType type{CrossoverFamily::Bessel, 3};  // family and order slot of its type code
};

struct PageValues {
    std::array<float, kBandCount> bandGain{};
    std::array<float, kBandCount> bandFrequency{};
    std::array<float, kBandCount> bandQ{};
    std::array<int, kBandCount> gainIndex{};
    std::array<int, kBandCount> frequencyIndex{};
    std::array<int, kBandCount> qIndex{};
    // 0 on the Input page, 1 (high-pass) on the Treble Output page, 2
    // (high-pass, then low-pass) on the Bass Output page.
    int crossoverCount = 0;
    std::array<CrossoverValues, kMaxCrossovers> crossovers{};
    // Row the graph shows inverted: 0..9 bands, 10 high-pass, 11 low-pass.
    int selectedRow = 0;

    int markerCount() const { return kBandCount + crossoverCount; }
};

}  // namespace velotune
