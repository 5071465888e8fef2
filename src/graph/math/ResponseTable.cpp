/*
 * Keeps one row of levels per band and crossover filter, recomputing a row only when the bytes of
 * its settings change. update builds a 12-byte key per row; refresh compares it with the kept key
 * and, on a change, stores it and zeroes the row so the Add* routine can add into it. The total is
 * then summed afresh over the current rows.
 */
#include "graph/math/ResponseTable.h"

#include <algorithm>
#include <cstring>

namespace velotune {
namespace {

// Copies each argument's object bytes one after another; three 4-byte values (three floats, or two
// ints and a float) fill the 12 bytes exactly.
template <typename... Values>
std::array<unsigned char, 12> KeyBytes(Values... values) {
    std::array<unsigned char, 12> bytes{};
    std::size_t at = 0;
    ((std::memcpy(bytes.data() + at, &values, sizeof(values)), at += sizeof(values)), ...);
    return bytes;
}

}  // namespace

ResponseTable::ResponseTable() { clear(); }

void ResponseTable::clear() {
    for (ResponseRow& row : rows_) row.fill(0.0);
    for (RowKey& key : keys_) key.valid = false;
    total_.fill(0.0);
    recomputed_ = 0;
}

bool ResponseTable::refresh(int r, const RowKey& key) {
    RowKey& kept = keys_[static_cast<std::size_t>(r)];
    // An invalid key always recomputes, so after construction or clear every row is computed on
    // the next update.
    if (kept.valid && kept.bytes == key.bytes) return false;
    kept = key;
    rows_[static_cast<std::size_t>(r)].fill(0.0);
    ++recomputed_;
    return true;
}

void ResponseTable::update(std::span<const BandSetting, kBandCount> bands,
                           std::span<const CrossoverSetting> crossovers) {
    recomputed_ = 0;
    for (int b = 0; b < kBandCount; ++b) {
        const BandSetting& s = bands[static_cast<std::size_t>(b)];
        if (refresh(b, {KeyBytes(s.frequency, s.q, s.gain), true})) {
            AddBandResponse(s.frequency, s.q, s.gain, rows_[static_cast<std::size_t>(b)]);
        }
    }
    // Filters past two are ignored. A dropped filter's row keeps its key, so if it returns with
    // the same settings it is not recomputed.
    const int filters = std::min(static_cast<int>(crossovers.size()), kMaxCrossovers);
    for (int c = 0; c < filters; ++c) {
        const CrossoverSetting& s = crossovers[static_cast<std::size_t>(c)];
        const int r = kBandCount + c;
        const auto family = static_cast<int>(s.type.family);
        if (refresh(r, {KeyBytes(family, s.type.slot, s.frequency), true})) {
            // The first crossover is always treated as the high-pass and the second as the
            // low-pass.
            const auto pass = c == 0 ? CrossoverPass::HighPass : CrossoverPass::LowPass;
            AddCrossoverResponse(pass, s.type.family, s.type.slot, s.frequency,
                                 rows_[static_cast<std::size_t>(r)]);
        }
    }
    rowCount_ = kBandCount + filters;
    // Row by row over the whole grid: every grid point still sums its rows
    // in row order, and the inner loop vectorises.
    total_.fill(0.0);
    for (int r = 0; r < rowCount_; ++r) {
        const ResponseRow& row = rows_[static_cast<std::size_t>(r)];
        for (std::size_t i = 0; i < kGridSize; ++i) total_[i] += row[i];
    }
}

}  // namespace velotune
