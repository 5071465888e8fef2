#include "protocol/LineValues.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "protocol/Frames.h"
#include "model/CellNames.h"
#include "model/ValueTables.h"

namespace velotune::protocol {

namespace {

bool IsBandCell(int cell) { return cell >= 3 && cell < 3 + 30 * kChannelCount; }

// A table with each entry's form on the line, worked out once.
struct TableOnTheLine {
    TableOnTheLine(std::span<const float> table, int cell) : entries(table) {
        for (float entry : entries) onTheLine.push_back(ValueOnTheLine(cell, entry));
    }
    std::span<const float> entries;
    std::vector<float> onTheLine;
};

const TableOnTheLine* TableOf(int cell) {
    static const TableOnTheLine gains(GainTable, BandGainCell(0, 1));
    static const TableOnTheLine frequencies(FrequencyTable, BandFrequencyCell(0, 1));
    static const TableOnTheLine qs(QTable, BandQCell(0, 1));
    if (IsBandCell(cell)) {
        switch ((cell - 3) % 3) {
        case 0: return &gains;
        case 1: return &frequencies;
        default: return &qs;
        }
    }
    if (cell == cell::kTrebleHighPassFrequency || cell == cell::kBassHighPassFrequency ||
        cell == cell::kBassLowPassFrequency)
        return &frequencies;
    return nullptr;
}

// The processor may rebuild a value from its bytes in single precision and
// land an ulp or two away; the forms of neighbouring entries are a hundredth
// apart or more.
bool SameReport(float form, float reported) {
    return std::signbit(form) == std::signbit(reported) &&
           std::fabs(form - reported) <= 1e-5f * std::max(1.0f, std::fabs(form));
}

}  // namespace

Carried CarriedOf(int cell) {
    if (cell >= cell::kInputLevel && cell <= cell::kBassLevel) return Carried::Hundredths;
    if (IsBandCell(cell)) {
        switch ((cell - 3) % 3) {
        case 0: return Carried::Hundredths;
        case 1: return Carried::Frequency;
        default: return Carried::Tenths8;
        }
    }
    switch (cell) {
    case cell::kInputLimiterThreshold:
    case cell::kTrebleLimiterThreshold:
    case cell::kBassLimiterThreshold: return Carried::SignedWhole;
    case cell::kInputLimiterAttack:
    case cell::kInputLimiterRelease:
    case cell::kTrebleLimiterAttack:
    case cell::kTrebleLimiterRelease:
    case cell::kBassLimiterAttack:
    case cell::kBassLimiterRelease: return Carried::Word;
    case cell::kInputDelay: return Carried::Tenths8;
    case cell::kTrebleHighPassFrequency:
    case cell::kBassHighPassFrequency:
    case cell::kBassLowPassFrequency: return Carried::Frequency;
    case cell::kTrebleHighPassType:
    case cell::kBassHighPassType:
    case cell::kBassLowPassType:
    case cell::kInputLimiterRatio:
    case cell::kTrebleLimiterRatio:
    case cell::kBassLimiterRatio:
    case cell::kTreblePhase:
    case cell::kBassPhase:
    case cell::kInputLocation: return Carried::Byte;
    case cell::kTrebleMute:
    case cell::kBassMute: return Carried::Mute;
    default: return Carried::None;
    }
}

float ValueOnTheLine(int cell, float value) {
    const DeviceValue d = EncodeValue(static_cast<double>(value));
    const double sign = d.sign == 0xB1 ? -1.0 : 1.0;
    const double hundredths = d.hundredths / 100.0;
    const double word = static_cast<double>((d.high << 8) | d.low);
    switch (CarriedOf(cell)) {
    case Carried::Hundredths: return static_cast<float>(sign * (d.low + hundredths));
    case Carried::Frequency: return static_cast<float>(word + hundredths);
    case Carried::Tenths8: return static_cast<float>(d.low + hundredths);
    case Carried::SignedWhole: return static_cast<float>(sign * d.low);
    case Carried::Byte: return static_cast<float>(d.low);
    case Carried::Word: return static_cast<float>(word);
    case Carried::Mute: return static_cast<float>(EncodeValue(static_cast<double>(value) + 2.0).low);
    case Carried::None: break;
    }
    return value;
}

std::optional<float> TableEntryReported(int cell, float reported) {
    const TableOnTheLine* table = TableOf(cell);
    if (!table) return std::nullopt;
    for (std::size_t i = 0; i < table->entries.size(); ++i)
        if (SameReport(table->onTheLine[i], reported)) return table->entries[i];
    return std::nullopt;
}

}  // namespace velotune::protocol
