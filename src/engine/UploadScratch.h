#pragma once
// Where an upload lands when it is not to touch the stored modes: the four
// records the processor reports, and which cells it actually reported. Used
// to check what the processor holds against what it should hold.
//
// Thread contract: the reply reader writes it while it is the link's upload
// target; the owner reads it once the upload has ended (or the target was
// taken back). Every cell and flag is one atomic access.

#include <array>
#include <atomic>

#include "model/ParameterStore.h"

namespace velotune::engine {

struct UploadScratch {
    std::array<ModeRecord, kModeCount> records;
    std::array<std::array<std::atomic<bool>, kCellCount>, kModeCount> reported{};

    void store(int record, int cell, std::uint32_t bits) {
        records[static_cast<std::size_t>(record)].setBits(cell, bits);
        reported[static_cast<std::size_t>(record)][static_cast<std::size_t>(cell)].store(true);
    }
    bool wasReported(int record, int cell) const {
        return reported[static_cast<std::size_t>(record)][static_cast<std::size_t>(cell)].load();
    }
};

}  // namespace velotune::engine
