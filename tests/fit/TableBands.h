#pragma once
// Corrections the bands can make exactly: bands given by their table
// indices, and their summed level by the graph's band math. The fitter's
// tests and its benchmark recover them.

#include <cstddef>
#include <vector>

#include "graph/math/ResponseMath.h"
#include "model/ValueTables.h"

namespace velotune::test {

struct TableBandIndices {
    int frequencyIndex, qIndex, gainIndex;
};

inline ResponseRow LevelsOf(const std::vector<TableBandIndices>& bands) {
    ResponseRow row{};
    for (const TableBandIndices& b : bands) {
        AddBandResponse(FrequencyTable[static_cast<std::size_t>(b.frequencyIndex)],
                        QTable[static_cast<std::size_t>(b.qIndex)], GainTable[static_cast<std::size_t>(b.gainIndex)],
                        row);
    }
    return row;
}

// Ten bands across the range, overlapping as a real correction's do.
inline const std::vector<TableBandIndices> kTenTableBands{
    {60, 10, 300},  {100, 16, 220}, {140, 20, 200}, {190, 16, 270}, {235, 30, 185},
    {270, 12, 262}, {305, 25, 215}, {335, 16, 290}, {360, 10, 230}, {380, 40, 200}};

}  // namespace velotune::test
