/*
 * Turns a channel's cell values into the graph's response curve. ComputeChannelResponse runs three
 * steps in order. PageValuesFromCells reads each band's gain, frequency and Q and each crossover
 * from the cells the channel's layout names, clamps them to their limits and records each value's
 * nearest table index. TakeGainsFromIndices replaces each gain with its table entry.
 * UpdateResponseTable passes the bands and the first crossoverCount crossovers to the table.
 */
#include "graph/math/ChannelResponse.h"

#include <algorithm>
#include <array>
#include <span>

#include "model/ChannelLayout.h"
#include "model/ValueFormat.h"
#include "model/ValueTables.h"

namespace velotune::graph {

PageValues PageValuesFromCells(const CellValues& cells, ChannelId channel) {
    const auto clamped = [&cells](int n, const ValueLimits& limits) {
        float v = cells[static_cast<std::size_t>(n)];
        return ClampValue(v, limits.low, limits.high);
    };
    const ChannelLayout& layout = ChannelLayoutOf(channel);
    PageValues v;
    for (std::size_t k = 0; k < kBandCount; ++k) {
        const int band = static_cast<int>(k);
        v.bandGain[k] = clamped(layout.gainCell(band), kBandGainLimits);
        // The index is taken from the clamped value, so an out-of-range cell maps to the end of
        // the table.
        v.gainIndex[k] = NearestIndex(GainTable, v.bandGain[k], kGainTableSize);
        v.bandFrequency[k] = clamped(layout.frequencyCell(band), kBandFrequencyLimits);
        v.frequencyIndex[k] = NearestIndex(FrequencyTable, v.bandFrequency[k], kFrequencyTableSize);
        v.bandQ[k] = clamped(layout.qCell(band), kBandQLimits);
        v.qIndex[k] = NearestIndex(QTable, v.bandQ[k], kQTableSize);
    }
    v.crossoverCount = layout.crossoverCount();
    for (int f = 0; f < v.crossoverCount; ++f) {
        const CrossoverCells& filter = *layout.crossover(f);
        CrossoverValues& x = v.crossovers[static_cast<std::size_t>(f)];
        // A reload holds a crossover to the band frequencies' range.
        x.frequency = clamped(filter.frequency, kBandFrequencyLimits);
        x.frequencyIndex = NearestIndex(FrequencyTable, x.frequency, kFrequencyTableSize);
        x.type = CrossoverTypeOfCell(cells[static_cast<std::size_t>(filter.type)]);
    }
    // The values built here always start on the first row.
    v.selectedRow = 0;
    return v;
}

void TakeGainsFromIndices(PageValues& values) {
    for (std::size_t k = 0; k < values.bandGain.size(); ++k) {
        // The clamp keeps an index set elsewhere on the values within GainTable.
        const int index = std::clamp(values.gainIndex[k], 0, static_cast<int>(kGainTableSize) - 1);
        values.bandGain[k] = GainTable[static_cast<std::size_t>(index)];
    }
}

void UpdateResponseTable(const PageValues& values, ResponseTable& table) {
    std::array<BandSetting, kBandCount> bands{};
    for (std::size_t k = 0; k < bands.size(); ++k) {
        bands[k] = {values.bandFrequency[k], values.bandQ[k], values.bandGain[k]};
    }
    std::array<CrossoverSetting, kMaxCrossovers> crossovers{};
    // Only that many crossovers are passed through the span; the rest of the array stays default
    // and unused.
    const auto filters = static_cast<std::size_t>(std::clamp(values.crossoverCount, 0, kMaxCrossovers));
    for (std::size_t c = 0; c < filters; ++c) {
        crossovers[c] = {values.crossovers[c].type, values.crossovers[c].frequency};
    }
    table.update(bands, std::span<const CrossoverSetting>(crossovers.data(), filters));
}

void ComputeChannelResponse(const CellValues& cells, ChannelId channel, ResponseTable& table) {
    PageValues values = PageValuesFromCells(cells, channel);
    // Only gains are replaced by table values; frequency and Q reach the table as the clamped cell
    // values.
    TakeGainsFromIndices(values);
    UpdateResponseTable(values, table);
}

}  // namespace velotune::graph
