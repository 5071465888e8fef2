/*
 * Builds, on the first call to DescribeCell, a 120-entry table of display names and units from
 * RoleOfCell and each channel's layout name, and hands out references into it afterwards. A name
 * joins the channel name, a 1-based band number for band settings, and the setting's words, so
 * Input band index 2's gain reads "Input band 3 gain" in "dB"; cells with no role read "spare".
 */
#include "model/CellNames.h"

#include <array>

#include "model/ChannelLayout.h"

namespace velotune {
namespace {

using Table = std::array<CellDescription, kCellCount>;

// What a setting is called after its channel's name, and its unit.
CellDescription SettingWords(const CellRole& role) {
    switch (role.setting) {
    case Setting::Level: return {"level", "dB"};
    case Setting::BandGain: return {"gain", "dB"};
    case Setting::BandFrequency: return {"frequency", "Hz"};
    case Setting::BandQ: return {"Q", ""};
    case Setting::LimiterThreshold: return {"limiter threshold", "dB"};
    case Setting::LimiterRatio: return {"limiter ratio", "%"};
    case Setting::LimiterAttack: return {"limiter attack", "ms"};
    case Setting::LimiterRelease: return {"limiter release", "ms"};
    case Setting::Delay: return {"delay", "ms"};
    case Setting::Mute: return {"mute", ""};
    // One Setting covers two meanings: the Input's cell is named "location", each output's
    // "phase".
    case Setting::PhaseLocation: return {role.channel == ChannelId::Input ? "location" : "phase", ""};
    case Setting::HighPassFrequency: return {"high-pass frequency", "Hz"};
    case Setting::HighPassType: return {"high-pass type", "code"};
    case Setting::LowPassFrequency: return {"low-pass frequency", "Hz"};
    case Setting::LowPassType: return {"low-pass type", "code"};
    }
    // Reached only for a value outside the listed enumerators; it gives an empty name and unit.
    return {"", ""};
}

Table MakeTable() {
    Table t{};
    for (int n = 0; n < kCellCount; ++n) {
        CellDescription& d = t[static_cast<std::size_t>(n)];
        const std::optional<CellRole> role = RoleOfCell(n);
        if (!role) {
            d = {"spare", ""};
            continue;
        }
        const CellDescription words = SettingWords(*role);
        std::string name(ChannelLayoutOf(role->channel).name);
        // Non-band roles carry band -1 and get no band words, so Treble Output's level reads
        // "Treble Output level".
        if (role->band >= 0) name += " band " + std::to_string(role->band + 1);
        d = {name + " " + words.name, words.unit};
    }
    return t;
}

}  // namespace

const CellDescription& DescribeCell(int n) {
    // The function-local static is built once, even under concurrent first calls, and is read-only
    // after that; n is used unchecked, so it must be 0..119.
    static const Table table = MakeTable();
    return table[static_cast<std::size_t>(n)];
}

}  // namespace velotune
