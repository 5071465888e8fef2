/*
 * Each commit clamps a typed value to its limits, cuts gain and crossover frequency to tenths,
 * then snaps the value to the nearest table entry and returns that entry with its index.
 */
#include "model/TypedValues.h"

#include <cstddef>
#include <span>

#include "model/ChannelLayout.h"
#include "model/ValueFormat.h"
#include "model/ValueTables.h"

namespace velotune {

namespace {

// The whole table's size is passed as the count, so every entry is a candidate.
TableValue Nearest(std::span<const float> table, float value) {
    const int index = NearestIndex(table, value, table.size());
    return {table[static_cast<std::size_t>(index)], index};
}

}  // namespace

// For example, a typed 12.04 stays 12.04 after the clamp, is cut to 12.0, and matches GainTable
// index 360 exactly.
TableValue CommitBandGain(float db) {
    ClampValue(db, kBandGainLimits.low, kBandGainLimits.high);
    TrimDecimals(db, FormatKind::Tenths);
    return Nearest(GainTable, db);
}

TableValue CommitBandFrequency(float hz) {
    ClampValue(hz, kBandFrequencyLimits.low, kBandFrequencyLimits.high);
    return Nearest(FrequencyTable, hz);
}

TableValue CommitBandQ(float q) {
    ClampValue(q, kBandQLimits.low, kBandQLimits.high);
    return Nearest(QTable, q);
}

TableValue CommitCrossoverFrequency(float hz) {
    ClampValue(hz, kCrossoverFrequencyLimits.low, kCrossoverFrequencyLimits.high);
    TrimDecimals(hz, FormatKind::Tenths);
    return Nearest(FrequencyTable, hz);
}

}  // namespace velotune
