/*
 * Inverts kChannelLayouts at compile time into a per-cell role table and counts how many settings,
 * plus the spare list, claim each cell. Static assertions then fail the build unless every cell
 * has exactly one owner and the value tables' ends match the limits declared beside the layout. At
 * run time RoleOfCell only indexes the precomputed table.
 */
#include "model/ChannelLayout.h"

#include "model/ValueTables.h"

namespace velotune {
namespace {

// The table read backwards, with how many settings claimed each cell.
struct Roles {
    std::array<std::optional<CellRole>, kCellCount> role{};
    std::array<int, kCellCount> claims{};

    constexpr void claim(int n, CellRole r) {
        // A cell outside 0..119 is neither stored nor counted; a second claim overwrites the role,
        // but its count of 2 still fails the check below.
        if (n < 0 || n >= kCellCount) return;
        role[static_cast<std::size_t>(n)] = r;
        ++claims[static_cast<std::size_t>(n)];
    }
};

constexpr Roles MakeRoles() {
    Roles roles;
    for (const ChannelLayout& layout : kChannelLayouts) {
        for (int i = 0; i < kSettingCount; ++i) {
            const auto s = static_cast<Setting>(i);
            if (IsBandSetting(s)) {
                for (int b = 0; b < kBandCount; ++b)
                    roles.claim(*layout.cellOf(s, b), {layout.channel, s, b});
            } else if (const std::optional<int> n = layout.cellOf(s)) {
                roles.claim(*n, {layout.channel, s, -1});
            }
        }
    }
    // Spares raise the count but keep an empty role, so RoleOfCell gives nothing for them.
    for (int n : kSpareCells) ++roles.claims[static_cast<std::size_t>(n)];
    return roles;
}

constexpr Roles kRoles = MakeRoles();

// Every cell has exactly one owner: one setting of one channel, or the spares.
constexpr bool EveryCellOwnedOnce() {
    // A count of 0 (unowned) or 2 or more (claimed twice) fails the static_assert.
    for (int claims : kRoles.claims)
        if (claims != 1) return false;
    return true;
}
static_assert(EveryCellOwnedOnce(), "a cell is claimed twice or by nothing");

static_assert(GainTable.front() == kBandGainLimits.low && GainTable.back() == kBandGainLimits.high);
static_assert(QTable.front() == kBandQLimits.low && QTable.back() == kBandQLimits.high);
static_assert(FrequencyTable[kFrequencyIndex20kHz] == kBandFrequencyLimits.high);
static_assert(FrequencyTable[kFrequencyIndex20_6kHz] == kCrossoverFrequencyLimits.high);

}  // namespace

float ChannelLayout::resetFrequency(int band) const {
    // band is unchecked and must be 0..9; the Input's band 0 reads FrequencyTable[96].
    return FrequencyTable[static_cast<std::size_t>(resetFrequencyIndex[static_cast<std::size_t>(band)])];
}

std::optional<CellRole> RoleOfCell(int n) {
    // Inside the range, a spare cell's stored role is already empty.
    if (n < 0 || n >= kCellCount) return std::nullopt;
    return kRoles.role[static_cast<std::size_t>(n)];
}

}  // namespace velotune
