#pragma once
// Does the processor hold what it should? Compares the four modes an upload
// reported with the modes that were sent, cell by cell, for every setting the
// processor reports, as the line carries them (LineValues.h): a cell is equal
// when the reported value is what its frame could carry. Mute goes out as 2
// or 3 and may come back so: muted is muted either way.
//
// A Download does not carry the Input level, the Input delay and the two
// mutes (the change sender sends them live, to the selected mode), so the
// processor may hold other values there after a Download; those differences
// are listed under a heading of their own that says why. The spare cells
// are not reported and not compared. A value also counts as equal when the
// processor holds it exactly.
// Pure; any thread.

#include <string>
#include <vector>

#include "protocol/LineValues.h"
#include "engine/UploadScratch.h"
#include "model/ParameterStore.h"

namespace velotune::sequences {

struct ModeDifference {
    int mode = 0;  // 0..3
    int cell = 0;
    float expected = 0;
    float reported = 0;
    bool missing = false;  // the processor did not report the setting
};

// True when the cell is part of the comparison.
bool IsVerifiedCell(int cell);
// True when a Download sends the cell.
bool CarriedByDownload(int cell);

std::vector<ModeDifference> CompareModes(const ModeBankValues& expected,
                                         const engine::UploadScratch& reported);

// "Mode2(Club)  Treble Output band 3 gain: expected 2.5 dB, processor 2 dB".
std::string DescribeDifference(const ModeDifference& d);
// The whole result, a line per difference, for a report; the settings a
// Download cannot carry come last, under their own heading.
std::string VerifyReportText(const std::vector<ModeDifference>& differences);

}  // namespace velotune::sequences
