/*
 * Checks the modes the processor reports against the expected ones, allowing for what the download
 * frames can carry. CarriedOf classifies each cell by the field shape its value takes in a frame.
 * ValueOnTheLine passes a value through EncodeValue and reads it back in that shape, which gives
 * what the processor could have received. CompareModes walks every mode and every carried cell and
 * records a cell that was not reported, or whose value matches neither the line form nor the plain
 * value. DescribeDifference and VerifyReportText turn that list into text.
 */
#include "link/VerifyModes.h"

#include <cmath>

#include "link/Frames.h"
#include "model/CellNames.h"
#include "model/ValueFormat.h"

namespace velotune::link {

namespace {

// How a cell's value travels in its frame.
enum class Carried {
    None,          // never downloaded
    Hundredths,    // sign, 8-bit integer part, hundredths
    Frequency,     // 16-bit integer part, hundredths
    Tenths8,       // 8-bit integer part, hundredths, no sign (Q, delay)
    SignedWhole,   // sign and 8-bit integer part (limiter threshold)
    Byte,          // 8-bit integer part (ratio, types, phase, location)
    Word,          // 16-bit integer part (attack, release)
    Mute,          // cell + 2 as a byte
};

Carried CarriedOf(int cell) {
    if (cell == cell::kInputLevel) return Carried::None;
    if (cell == cell::kTrebleLevel || cell == cell::kBassLevel) return Carried::Hundredths;
    // Cells from 3 on come in triples per band: level, frequency, then Q. Cell 4 gives (4-3)%3 =
    // 1, Frequency; cell 5 gives Tenths8; cell 6 starts the next band as Hundredths.
    if (cell >= 3 && cell < 3 + 30 * kChannelCount) {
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

}  // namespace

bool IsVerifiedCell(int cell) { return cell >= 0 && cell < kCellCount && CarriedOf(cell) != Carried::None; }

float ValueOnTheLine(int cell, float value) {
    const DeviceValue d = EncodeValue(static_cast<double>(value));
    // Only a sign byte of 0xB1 reads as negative.
    const double sign = d.sign == 0xB1 ? -1.0 : 1.0;
    const double hundredths = d.hundredths / 100.0;
    // With high = 0x03 and low = 0xE8, word is 1000, and a Frequency cell with 25 hundredths reads
    // back 1000.25.
    const double word = static_cast<double>((d.high << 8) | d.low);
    switch (CarriedOf(cell)) {
    // With low = 3, hundredths = 25 and the 0xB1 sign, a Hundredths cell reads back -3.25, a
    // Tenths8 cell 3.25 (no sign) and a Byte cell just 3.
    case Carried::Hundredths: return static_cast<float>(sign * (d.low + hundredths));
    case Carried::Frequency: return static_cast<float>(word + hundredths);
    case Carried::Tenths8: return static_cast<float>(d.low + hundredths);
    case Carried::SignedWhole: return static_cast<float>(sign * d.low);
    case Carried::Byte: return static_cast<float>(d.low);
    case Carried::Word: return static_cast<float>(word);
    // The mute field carries value + 2, so the low byte of that encoding is what the line holds.
    case Carried::Mute: return static_cast<float>(EncodeValue(static_cast<double>(value) + 2.0).low);
    case Carried::None: break;
    }
    // Cells that are never downloaded keep their value unchanged.
    return value;
}

std::vector<ModeDifference> CompareModes(const ModeBankValues& expected, const UploadScratch& reported) {
    std::vector<ModeDifference> out;
    for (int m = 0; m < kModeCount; ++m) {
        for (int n = 0; n < kCellCount; ++n) {
            const Carried carried = CarriedOf(n);
            if (carried == Carried::None) continue;
            const float want = expected[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)];
            if (!reported.wasReported(m, n)) {
                // A cell that was not reported is listed with 0 as its reported value and the
                // missing flag set.
                out.push_back({m, n, want, 0.0f, true});
                continue;
            }
            const float got = reported.records[static_cast<std::size_t>(m)].cell(n);
            bool same = false;
            if (carried == Carried::Mute) {
                // Mute cells count as the same when both sides agree on muted or not, whatever
                // their exact numbers.
                same = MuteCellIsOn(ValueOnTheLine(n, want)) == MuteCellIsOn(got);
            } else {
                // Half a hundredth covers how either side writes the decimal
                // as a float; whole-number fields compare as whole numbers.
                // The processor may hold the value as the line carried it
                // or, when it came another way, as it is.
                const bool whole = carried == Carried::SignedWhole || carried == Carried::Byte || carried == Carried::Word;
                // Wanting 12 on a Word cell accepts 12.4 but not 12.6; a Hundredths cell wanting
                // 1.25 accepts 1.254 but not 1.26.
                const float tolerance = whole ? 0.5f : 0.005f;
                same = std::fabs(got - ValueOnTheLine(n, want)) <= tolerance || std::fabs(got - want) <= tolerance;
            }
            if (!same) out.push_back({m, n, want, got, false});
        }
    }
    return out;
}

std::string DescribeDifference(const ModeDifference& d) {
    const CellDescription& cell = DescribeCell(d.cell);
    // A unit of "code" is left out, as an empty unit is, so a type or ratio shows as a bare
    // number.
    const std::string unit = cell.unit.empty() || cell.unit == "code" ? "" : " " + std::string(cell.unit);
    std::string text = std::string(kModeNames[d.mode]) + "  " + cell.name + ": expected " + FormatGeneral(d.expected) + unit;
    text += d.missing ? ", not reported by the processor" : ", processor " + FormatGeneral(d.reported) + unit;
    return text;
}

std::string VerifyReportText(const std::vector<ModeDifference>& differences) {
    if (differences.empty()) return "The processor holds all four modes as expected.\n";
    // The count leads the text and picks the singular or plural wording: 1 gives "1 setting
    // differs", 3 gives "3 settings differ".
    std::string text = std::to_string(differences.size()) +
                       (differences.size() == 1 ? " setting differs" : " settings differ") +
                       " between the processor and the expected modes:\n";
    for (const ModeDifference& d : differences) text += DescribeDifference(d) + "\n";
    return text;
}

}  // namespace velotune::link
