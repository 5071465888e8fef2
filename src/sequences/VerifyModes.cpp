/*
 * Compares the expected bank with what an upload reported, cell by cell, and turns the differences
 * into report text. IsVerifiedCell chooses the cells, CompareModes builds the ModeDifference list,
 * and VerifyReportText splits that list with CarriedByDownload so that settings sent only live
 * land under a heading of their own. Each line of the report comes from DescribeDifference.
 */
#include "sequences/VerifyModes.h"

#include <cmath>

#include "protocol/Frames.h"
#include "model/CellNames.h"
#include "model/ValueFormat.h"

namespace velotune::sequences {

bool IsVerifiedCell(int cell) {
    // A cell takes part only when it is in range and the line carries it in some form; cells whose
    // carried form is None are skipped everywhere, in the comparison and in the report split.
    return cell >= 0 && cell < kCellCount && protocol::CarriedOf(cell) != protocol::Carried::None;
}

bool CarriedByDownload(int cell) {
    return IsVerifiedCell(cell) && cell != cell::kInputLevel && cell != cell::kInputDelay &&
           cell != cell::kTrebleMute && cell != cell::kBassMute;
}

std::vector<ModeDifference> CompareModes(const ModeBankValues& expected,
                                         const engine::UploadScratch& reported) {
    std::vector<ModeDifference> out;
    for (int m = 0; m < kModeCount; ++m) {
        for (int n = 0; n < kCellCount; ++n) {
            if (!IsVerifiedCell(n)) continue;
            const protocol::Carried carried = protocol::CarriedOf(n);
            const float want = expected[static_cast<std::size_t>(m)][static_cast<std::size_t>(n)];
            // A cell that was never reported yields a missing entry with a reported value of 0,
            // and no value comparison is tried.
            if (!reported.wasReported(m, n)) {
                out.push_back({m, n, want, 0.0f, true});
                continue;
            }
            const float got = reported.records[static_cast<std::size_t>(m)].cell(n);
            bool same = false;
            if (carried == protocol::Carried::Mute) {
                // Both sides go through MuteCellIsOn, so two numbers it reads as the same state
                // match even when they differ.
                same = MuteCellIsOn(protocol::ValueOnTheLine(n, want)) == MuteCellIsOn(got);
            } else {
                // Half a hundredth covers how either side writes the decimal
                // as a float; whole-number fields compare as whole numbers.
                // The processor may hold the value as the line carried it
                // or, when it came another way, as it is.
                const bool whole = carried == protocol::Carried::SignedWhole ||
                                   carried == protocol::Carried::Byte || carried == protocol::Carried::Word;
                // Either form matching is enough: a reported 2.5 against an expected 2.504 passes
                // the raw comparison (0.004 <= 0.005) whatever the line form of 2.504 is.
                const float tolerance = whole ? 0.5f : 0.005f;
                same = std::fabs(got - protocol::ValueOnTheLine(n, want)) <= tolerance ||
                       std::fabs(got - want) <= tolerance;
            }
            if (!same) out.push_back({m, n, want, got, false});
        }
    }
    return out;
}

std::string DescribeDifference(const ModeDifference& d) {
    const CellDescription& cell = DescribeCell(d.cell);
    // A unit of "code" is dropped like an empty one, so coded values print without a unit.
    const std::string unit = cell.unit.empty() || cell.unit == "code" ? "" : " " + std::string(cell.unit);
    std::string text =
        std::string(kModeNames[d.mode]) + "  " + cell.name + ": expected " + FormatGeneral(d.expected) + unit;
    text += d.missing ? ", not reported by the processor" : ", processor " + FormatGeneral(d.reported) + unit;
    return text;
}

std::string VerifyReportText(const std::vector<ModeDifference>& differences) {
    if (differences.empty()) return "The processor holds all four modes as expected.\n";
    std::string text = std::to_string(differences.size()) +
                       (differences.size() == 1 ? " setting differs" : " settings differ") +
                       " between the processor and the expected modes:\n";
    std::string live;
    for (const ModeDifference& d : differences)
        (CarriedByDownload(d.cell) ? text : live) += DescribeDifference(d) + "\n";
    if (!live.empty()) text += "not carried by a Download; set live while connected:\n" + live;
    return text;
}

}  // namespace velotune::sequences
