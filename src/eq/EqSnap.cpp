#include "eq/EqSnap.h"

#include <algorithm>
#include <cmath>

#include "model/ValueFormat.h"
#include "model/ValueTables.h"

namespace velotune::eq {
namespace {

template <std::size_t N>
float Nearest(const std::array<float, N>& table, float value) {
    return table[static_cast<std::size_t>(NearestIndex(table, value, N))];
}

}  // namespace

float SnapBandFrequency(float hz) {
    ClampValue(hz, 20.0f, 20000.0f);
    return Nearest(FrequencyTable, hz);
}

float SnapBandQ(float q) {
    ClampValue(q, 0.4f, 128.0f);
    return Nearest(QTable, q);
}

float SnapBandGain(float db) {
    ClampValue(db, -24.0f, 12.0f);
    TrimDecimals(db, FormatKind::Tenths);
    return Nearest(GainTable, db);
}

float SnapCrossoverFrequency(float hz) {
    ClampValue(hz, 20.0f, 20600.0f);
    TrimDecimals(hz, FormatKind::Tenths);
    const int index = std::min(NearestIndex(FrequencyTable, hz, kFrequencyTableSize), kFrequencyIndex20kHz);
    return FrequencyTable[static_cast<std::size_t>(index)];
}

float SnapLevel(float db) {
    ClampValue(db, -80.0f, 10.0f);
    if (std::isnan(db)) return 0.0f;
    return static_cast<float>(std::round(static_cast<double>(db) * 2.0) / 2.0);
}

}  // namespace velotune::eq
