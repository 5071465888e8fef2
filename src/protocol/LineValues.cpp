/*
 * Predicts the value the processor will hold once a cell's value has been encoded, and maps a
 * value the processor reports back to the fixed-table entry it stands for. CarriedOf picks a
 * carriage form from the cell's setting. ValueCarried runs EncodeValue and rebuilds the value from
 * only the bytes that form sends. TableOf builds each table's forms on the line once, and
 * TableEntryReported matches a report against them.
 */
#include "protocol/LineValues.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "protocol/Frames.h"
#include "model/ChannelLayout.h"
#include "model/ValueTables.h"

namespace velotune::protocol {

namespace {

// The value the processor holds after receiving `value` carried as `carried`.
float ValueCarried(Carried carried, float value) {
    const DeviceValue d = EncodeValue(static_cast<double>(value));
    const double sign = d.sign == 0xB1 ? -1.0 : 1.0;
    const double hundredths = d.hundredths / 100.0;
    // Joins the two integer bytes into the 16-bit magnitude that Frequency and Word send; any
    // higher bits are already gone.
    const double word = static_cast<double>((d.high << 8) | d.low);
    switch (carried) {
    // Example: -3.456 encodes as sign 0xB1, low 3 and hundredths 45, so the processor holds -3.45.
    case Carried::Hundredths: return static_cast<float>(sign * (d.low + hundredths));
    case Carried::Frequency: return static_cast<float>(word + hundredths);
    case Carried::Tenths8: return static_cast<float>(d.low + hundredths);
    case Carried::SignedWhole: return static_cast<float>(sign * d.low);
    case Carried::Byte: return static_cast<float>(d.low);
    case Carried::Word: return static_cast<float>(word);
    // The cell is re-encoded with 2 added, so mute 0 is held as 2 and mute 1 as 3, the same bytes
    // MuteFrame sends.
    case Carried::Mute: return static_cast<float>(EncodeValue(static_cast<double>(value) + 2.0).low);
    case Carried::None: break;
    }
    // Reached only for None: a cell sent in no frame keeps its value unchanged.
    return value;
}

// A table with each entry's form on the line, worked out once.
struct TableOnTheLine {
    TableOnTheLine(std::span<const float> table, Carried carried) : entries(table) {
        // onTheLine[i] is the form of entries[i]; TableEntryReported relies on the two sharing an
        // index.
        for (float entry : entries) onTheLine.push_back(ValueCarried(carried, entry));
    }
    std::span<const float> entries;
    std::vector<float> onTheLine;
};

// The statics are built on the first call, and C++ makes that initialisation thread-safe. Level
// cells are also carried as Hundredths but get no table, because their values are not chosen from
// one.
const TableOnTheLine* TableOf(int cell) {
    static const TableOnTheLine gains(GainTable, Carried::Hundredths);
    static const TableOnTheLine frequencies(FrequencyTable, Carried::Frequency);
    static const TableOnTheLine qs(QTable, Carried::Tenths8);
    const std::optional<CellRole> role = RoleOfCell(cell);
    if (!role) return nullptr;
    switch (role->setting) {
    case Setting::BandGain: return &gains;
    case Setting::BandFrequency:
    case Setting::HighPassFrequency:
    case Setting::LowPassFrequency: return &frequencies;
    case Setting::BandQ: return &qs;
    default: return nullptr;
    }
}

// The processor may rebuild a value from its bytes in single precision and
// land an ulp or two away; the forms of neighbouring entries are a hundredth
// apart or more.
bool SameReport(float form, float reported) {
    // The sign test keeps +0 and -0 apart. The tolerance is 1e-5 absolute for forms up to 1 in
    // size, and relative above that.
    return std::signbit(form) == std::signbit(reported) &&
           std::fabs(form - reported) <= 1e-5f * std::max(1.0f, std::fabs(form));
}

}  // namespace

Carried CarriedOf(int cell) {
    const std::optional<CellRole> role = RoleOfCell(cell);
    // Spare cells have no role and travel in no frame.
    if (!role) return Carried::None;
    switch (role->setting) {
    case Setting::Level:
    case Setting::BandGain: return Carried::Hundredths;
    case Setting::BandFrequency:
    case Setting::HighPassFrequency:
    case Setting::LowPassFrequency: return Carried::Frequency;
    case Setting::BandQ:
    case Setting::Delay: return Carried::Tenths8;
    case Setting::LimiterThreshold: return Carried::SignedWhole;
    case Setting::LimiterAttack:
    case Setting::LimiterRelease: return Carried::Word;
    case Setting::LimiterRatio:
    case Setting::HighPassType:
    case Setting::LowPassType:
    case Setting::PhaseLocation: return Carried::Byte;
    case Setting::Mute: return Carried::Mute;
    }
    return Carried::None;
}

float ValueOnTheLine(int cell, float value) { return ValueCarried(CarriedOf(cell), value); }

std::optional<float> TableEntryReported(int cell, float reported) {
    const TableOnTheLine* table = TableOf(cell);
    // The entries are scanned in order, and the first entry whose form matches is returned.
    if (!table) return std::nullopt;
    for (std::size_t i = 0; i < table->entries.size(); ++i)
        if (SameReport(table->onTheLine[i], reported)) return table->entries[i];
    return std::nullopt;
}

}  // namespace velotune::protocol
