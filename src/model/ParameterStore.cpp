/*
 * Gives the factory contents of the four modes and the store operations that copy cells between
 * the working, sent and bank records. Every copy moves raw 32-bit patterns one relaxed atomic cell
 * at a time, so values keep their exact bits while other threads read or write. Save, recall and
 * import cover only cells 1..119, leaving cell 0, the Input level, alone; startup, upload and
 * markAllSent cover all 120.
 */
#include "model/ParameterStore.h"

#include <cmath>

#include "model/ChannelLayout.h"

namespace velotune {

CellValues ModeRecord::values() const {
    CellValues out{};
    // Reads cell by cell, so a concurrent writer can leave the snapshot mixing old and new cells.
    for (int n = 0; n < kCellCount; ++n) out[n] = cell(n);
    return out;
}

void ModeRecord::assign(const CellValues& values) {
    for (int n = 0; n < kCellCount; ++n) setCell(n, values[n]);
}

void ModeRecord::copyCells(const ModeRecord& from, int first, int last) {
    // Copies bits, not floats, so NaN payloads survive; the range is inclusive at both ends.
    for (int n = first; n <= last; ++n) setBits(n, from.bits(n));
}

namespace {

// The four modes differ only in the Input band gains.
constexpr std::array<std::array<float, kBandCount>, kModeCount> kInputGains{{
    {3, 0, 0, -2, 0, 2, 0, 4, 6, 8},
    {8, 5, 0, -2, 0, 2, 0, 4, 6, 8},
    {0, 2, 0, -2, 0, 2, 0, 4, 6, 8},
    {-12, -10, 0, -2, 2, 2, 0, 4, 8, 8},
}};

}  // namespace

CellValues FactoryMode(int k) {
    // Cells not set below stay 0, including the Input's location and the spares.
    CellValues v{};
    v[cell::kInputLevel] = -10;
    v[cell::kTrebleLevel] = -6;
    v[cell::kBassLevel] = 0;
    for (int c = 0; c < kChannelCount; ++c) {
        // The bands start where Reset puts them.
        const ChannelLayout& layout = ChannelLayoutOf(static_cast<ChannelId>(c));
        for (int b = 1; b <= kBandCount; ++b) {
            // b is 1-based to match BandGainCell, so gains are read at b - 1; mode 3, band 1 puts
            // -12 dB in Input cell 3.
            v[BandGainCell(c, b)] = c == 0 ? kInputGains[k][b - 1] : 0.0f;
            v[BandFrequencyCell(c, b)] = layout.resetFrequency(b - 1);
            v[BandQCell(c, b)] = 0.7f;
        }
    }
    v[cell::kInputLimiterThreshold] = 0;
    v[cell::kInputLimiterAttack] = 100;
    v[cell::kInputLimiterRelease] = 10;
    v[cell::kInputDelay] = 0;
    v[cell::kTrebleHighPassFrequency] = 2000;
    v[cell::kTrebleHighPassType] = 7;
    v[cell::kTrebleLimiterThreshold] = -6;
    v[cell::kTrebleLimiterAttack] = 100;
    v[cell::kTrebleLimiterRelease] = 10;
    v[cell::kTrebleMute] = 0;
    v[cell::kTreblePhase] = 0;
    v[cell::kBassLowPassType] = 7;
    v[cell::kBassLimiterThreshold] = -10;
    v[cell::kBassLimiterAttack] = 300;
    v[cell::kBassLimiterRelease] = 30;
    v[cell::kBassHighPassFrequency] = 20;
    v[cell::kBassHighPassType] = 7;
    v[cell::kBassLowPassFrequency] = 3000;
    v[cell::kBassMute] = 0;
    v[cell::kBassPhase] = 0;
    v[cell::kInputLimiterRatio] = 100;
    v[cell::kTrebleLimiterRatio] = 100;
    v[cell::kBassLimiterRatio] = 100;
    return v;
}

bool MuteCellIsOn(float cell) {
    // Only the integer part counts and only within a byte: 3.7 becomes 3, which is odd and muted;
    // 2, 256 and -1 are not muted, and NaN fails both comparisons, so it is not muted either.
    const float whole = std::trunc(cell);
    return whole >= 0.0f && whole < 256.0f && (static_cast<int>(whole) & 1) != 0;
}

ModeBankValues FactoryModeBank() {
    ModeBankValues bank{};
    for (int k = 0; k < kModeCount; ++k) bank[k] = FactoryMode(k);
    return bank;
}

ParameterStore::ParameterStore() {
    setBankValues(FactoryModeBank());
    working.assign(FactoryMode(0));
    // The member default modeIndex 1 is ModeIndexOfBank(0), so all three records agree with a
    // selected Mode1.
    sent.assign(FactoryMode(0));
}

void ParameterStore::loadStartupState() {
    working.copyCells(bank[0], 0, kCellCount - 1);
    sent.copyCells(bank[0], 0, kCellCount - 1);
}

// Because cell 0 is skipped, saving never changes a mode's stored Input level.
void ParameterStore::saveWorkingToMode(int k) { bank[k].copyCells(working, 1, kCellCount - 1); }

void ParameterStore::recallMode(int k) {
    // One-hot: k = 2 sets ModeIndex 4.
    setModeIndex(ModeIndexOfBank(k));
    working.copyCells(bank[k], 1, kCellCount - 1);
    sent.copyCells(bank[k], 1, kCellCount - 1);
}

void ParameterStore::takeUploadedMode1() {
    setModeIndex(1);
    loadStartupState();
}

void ParameterStore::takeImportedMode1() {
    setModeIndex(1);
    working.copyCells(bank[0], 1, kCellCount - 1);
    sent.copyCells(bank[0], 1, kCellCount - 1);
    // Making sent cell 0 equal to working cell 0 leaves the change sender, which compares sent
    // with working, no difference to send for the Input level.
    sent.setBits(0, working.bits(0));
}

void ParameterStore::markAllSent() { sent.copyCells(working, 0, kCellCount - 1); }

ModeBankValues ParameterStore::bankValues() const {
    ModeBankValues out{};
    for (int k = 0; k < kModeCount; ++k) out[k] = bank[k].values();
    return out;
}

void ParameterStore::setBankValues(const ModeBankValues& values) {
    for (int k = 0; k < kModeCount; ++k) bank[k].assign(values[k]);
}

}  // namespace velotune
