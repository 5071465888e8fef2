#pragma once
// The parameter store: every setting of the processor lives in one of six
// 120-cell records (the working set, the record of what was sent, the four
// stored modes) plus the selected mode and the channel on show.
//
// Thread contract. Four threads share one ParameterStore without a lock:
//   - the window thread: every operation below except storeReceivedCell,
//     setModeIndex-from-a-report and the two of the sequence thread;
//   - the thread that runs the link's sequences (the window's sequence
//     worker, the command-line tool's main thread): markAllSent at the end
//     of a Connect, before the change sender starts, and setModeIndex(1) as
//     a Download begins; it reads `bank` for the Download;
//   - the change sender: reads `working`, `modeIndex`, `activeChannel`,
//     writes `sent` cells;
//   - the reply reader: writes `bank` cells and `modeIndex`.
// Each cell, `modeIndex` and `activeChannel` is one atomic access of its own
// width (relaxed). No record is guarded as a whole: the sender compares cell
// by cell and catches up with an edit it saw half done on its next pass.
// Cells hold the float's bit pattern, so every value, NaN payloads included,
// survives every copy bit for bit.

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>

#include "model/ChannelLayout.h"

namespace velotune {

inline constexpr int kModeCount = 4;

using CellValues = std::array<float, kCellCount>;
using ModeBankValues = std::array<CellValues, kModeCount>;

// Whether a mute cell says muted. The processor's own mute byte (from an
// upload) may carry a second bit: integer parts 1 and 3 are muted, 0 and 2
// are not; anything outside a byte is not muted.
bool MuteCellIsOn(float cell);

// Crossover type lists show nine entries; code 1 is never used.
constexpr int CrossoverCodeOfPosition(int position) { return position == 0 ? 0 : position + 1; }
constexpr int CrossoverPositionOfCode(int code) { return code > 0 ? code - 1 : 0; }

// `ModeIndex` is one-hot: bank record k is selected by the value 1 << k.
constexpr std::uint8_t ModeIndexOfBank(int k) { return static_cast<std::uint8_t>(1u << k); }

// One 120-cell record. Safe to read and write from several threads at once,
// cell by cell (see the contract above).
class ModeRecord {
public:
    ModeRecord() = default;
    ModeRecord(const ModeRecord&) = delete;
    ModeRecord& operator=(const ModeRecord&) = delete;

    float cell(int n) const { return std::bit_cast<float>(bits(n)); }
    void setCell(int n, float value) { setBits(n, std::bit_cast<std::uint32_t>(value)); }
    std::uint32_t bits(int n) const { return cells_[n].load(std::memory_order_relaxed); }
    void setBits(int n, std::uint32_t b) { cells_[n].store(b, std::memory_order_relaxed); }

    CellValues values() const;
    void assign(const CellValues& values);
    // Copies cells first..last (inclusive) of `from`, one cell at a time.
    void copyCells(const ModeRecord& from, int first, int last);

private:
    std::array<std::atomic<std::uint32_t>, kCellCount> cells_{};
};

// The factory contents of bank record k (0..3).
CellValues FactoryMode(int k);
ModeBankValues FactoryModeBank();

class ParameterStore {
public:
    // Bank = factory modes; working and sent records = factory Mode1;
    // ModeIndex 1; ActiveChannel Input.
    ParameterStore();
    ParameterStore(const ParameterStore&) = delete;
    ParameterStore& operator=(const ParameterStore&) = delete;

    ModeRecord working;
    ModeRecord sent;
    std::array<ModeRecord, kModeCount> bank;

    std::uint8_t modeIndex() const { return modeIndex_.load(std::memory_order_relaxed); }
    void setModeIndex(std::uint8_t value) { modeIndex_.store(value, std::memory_order_relaxed); }
    ChannelId activeChannel() const {
        return static_cast<ChannelId>(activeChannel_.load(std::memory_order_relaxed));
    }
    void setActiveChannel(ChannelId c) {
        activeChannel_.store(static_cast<std::uint16_t>(c), std::memory_order_relaxed);
    }
    // Raw value as held; a value outside 0..2 selects no channel block.
    std::uint16_t activeChannelValue() const { return activeChannel_.load(std::memory_order_relaxed); }

    // Window thread. Working and sent = bank record 0, all 120 cells.
    void loadStartupState();
    // Window thread. Bank record k cells 1..119 = working cells 1..119.
    void saveWorkingToMode(int k);
    // Window thread. ModeIndex = 1 << k; working and sent cells 1..119 = bank
    // record k; cell 0 of both is left alone.
    void recallMode(int k);
    // Window thread. ModeIndex = 1; working and sent = bank record 0, all cells.
    void takeUploadedMode1();
    // Window thread. ModeIndex = 1; working and sent cells 1..119 = bank
    // record 0; sent cell 0 = working cell 0 (the Input level is kept and not
    // sent again).
    void takeImportedMode1();
    // The sequence thread, at the end of a Connect (the window keeps editing
    // off while one runs). Sent = working, all 120 cells.
    void markAllSent();
    // Window thread. One working cell.
    void editCell(int n, float value) { working.setCell(n, value); }
    // Reply reader. One cell of bank record m, as raw bits.
    void storeReceivedCell(int m, int n, std::uint32_t bits) { bank[m].setBits(n, bits); }

    ModeBankValues bankValues() const;
    void setBankValues(const ModeBankValues& values);

private:
    std::atomic<std::uint8_t> modeIndex_{1};
    std::atomic<std::uint16_t> activeChannel_{0};
};

}  // namespace velotune
