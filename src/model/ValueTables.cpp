#include "model/ValueTables.h"

namespace velotune {
namespace {

template <std::size_t N>
constexpr bool StrictlyAscending(const std::array<float, N>& table) {
    for (std::size_t i = 1; i < N; ++i) {
        if (!(table[i - 1] < table[i])) return false;
    }
    return true;
}

// The searches and the graph rely on these; a typo in a table fails the build.
static_assert(StrictlyAscending(GainTable));
static_assert(StrictlyAscending(QTable));
static_assert(StrictlyAscending(FrequencyTable));
static_assert(GainTable[0] == -24.0f && GainTable[kGainIndexOfZero] == 0.0f && GainTable[360] == 12.0f);
static_assert(QTable.front() == 0.4f && QTable.back() == 128.0f);
static_assert(FrequencyTable.front() == 10.0f && FrequencyTable.back() == 32000.0f);
static_assert(FrequencyTable[kFrequencyIndex19_7Hz] == 19.7f);
static_assert(FrequencyTable[kFrequencyIndex20_1Hz] == 20.1f);
static_assert(FrequencyTable[kFrequencyIndex10kHz] == 10000.0f);
static_assert(FrequencyTable[kFrequencyIndex20kHz] == 20000.0f);
static_assert(FrequencyTable[kFrequencyIndex20_6kHz] == 20600.0f);

}  // namespace

std::optional<int> CrossoverCodeOfCell(float typeCell) {
    // Integer part in 0..9 <=> -1 < cell < 10; NaN fails both tests.
    if (!(typeCell > -1.0f && typeCell < 10.0f)) return std::nullopt;
    return static_cast<int>(typeCell);
}

}  // namespace velotune
