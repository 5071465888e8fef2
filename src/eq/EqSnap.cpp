#include "eq/EqSnap.h"

#include <algorithm>
#include <cmath>

#include "model/ChannelLayout.h"
#include "model/TypedValues.h"
#include "model/ValueFormat.h"
#include "model/ValueTables.h"

namespace velotune::eq {

float SnapCrossoverFrequency(float hz) {
    const int index = std::min(CommitCrossoverFrequency(hz).index, kFrequencyIndex20kHz);
    return FrequencyTable[static_cast<std::size_t>(index)];
}

float SnapLevel(float db) {
    ClampValue(db, kLevelLimits.low, kLevelLimits.high);
    if (std::isnan(db)) return 0.0f;
    const double snapped = std::round(static_cast<double>(db) * 2.0) / 2.0;
    // -0.2 dB rounds to -0.0, which the cell would keep and a page show as
    // "-0"; no level is a negative zero.
    if (snapped == 0.0) return 0.0f;
    return static_cast<float>(snapped);
}

}  // namespace velotune::eq
