#include "model/TypedValues.h"

#include <cstddef>
#include <span>

#include "model/ValueFormat.h"
#include "model/ValueTables.h"

namespace velotune {

namespace {

TableValue Nearest(std::span<const float> table, float value) {
    const int index = NearestIndex(table, value, table.size());
    return {table[static_cast<std::size_t>(index)], index};
}

}  // namespace

TableValue CommitBandGain(float db) {
    ClampValue(db, -24.0f, 12.0f);
    TrimDecimals(db, FormatKind::Tenths);
    return Nearest(GainTable, db);
}

TableValue CommitBandFrequency(float hz) {
    ClampValue(hz, 20.0f, 20000.0f);
    return Nearest(FrequencyTable, hz);
}

TableValue CommitBandQ(float q) {
    ClampValue(q, 0.4f, 128.0f);
    return Nearest(QTable, q);
}

TableValue CommitCrossoverFrequency(float hz) {
    ClampValue(hz, 20.0f, 20600.0f);
    TrimDecimals(hz, FormatKind::Tenths);
    return Nearest(FrequencyTable, hz);
}

}  // namespace velotune
