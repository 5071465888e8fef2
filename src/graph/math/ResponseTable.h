#pragma once
// The rows a channel's response graph draws: one per equaliser band, one per
// crossover filter, and their total. Each update recomputes only the rows
// whose settings changed (bit for bit) since the previous update, so a drag
// that moves one band costs one row; the rows kept are exactly what a fresh
// computation would give, because the computation is deterministic.
//
// Thread contract: one owner thread (the window thread for a page's graph);
// no locking, no heap allocation.

#include <array>
#include <cstddef>
#include <span>

#include "graph/math/ResponseMath.h"
#include "model/ParameterStore.h"

namespace velotune {

// One band as the page holds it (single precision, widened for the math).
struct BandSetting {
    float frequency;
    float q;
    float gain;
};

// One crossover filter: its family and order slot, and its frequency.
struct CrossoverSetting {
    CrossoverType type;
    float frequency;
};

class ResponseTable {
public:
    static constexpr int kMaxRows = kBandCount + kMaxCrossovers;

    ResponseTable();

    // Brings rows 0..9 up to `bands` and rows 10.. to `crossovers` (at most
    // two: the high-pass, then the low-pass), then sums the total over all
    // of them in row order.
    void update(std::span<const BandSetting, kBandCount> bands, std::span<const CrossoverSetting> crossovers);

    // Forgets every row: the next update recomputes them all.
    void clear();

    // Band and crossover rows of the last update (0..9 bands, 10 high-pass,
    // 11 low-pass).
    int rowCount() const { return rowCount_; }
    const ResponseRow& row(int r) const { return rows_[static_cast<std::size_t>(r)]; }
    const ResponseRow& total() const { return total_; }

    // Rows the last update recomputed (for tests and measurements).
    int recomputedRows() const { return recomputed_; }

private:
    // What a row was computed from, compared bit for bit.
    struct RowKey {
        std::array<unsigned char, 12> bytes{};
        bool valid = false;
    };
    bool refresh(int r, const RowKey& key);

    std::array<ResponseRow, kMaxRows> rows_{};
    std::array<RowKey, kMaxRows> keys_{};
    ResponseRow total_{};
    int rowCount_ = kBandCount;
    int recomputed_ = 0;
};

}  // namespace velotune
