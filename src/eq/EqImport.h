#pragma once
// Putting an equaliser file onto one channel, the way typed values are
// committed on the channel's page:
//   - peaking filters fill the bands in order of frequency (in a file
//     Velotune wrote, filter N fills band N); each value is snapped like a
//     typed commit: frequency to the nearest FrequencyTable entry, Q to the
//     nearest QTable entry, gain clamped to -24..+12 dB and cut to 0.1 dB;
//   - a bandwidth ("BW Oct", "BW/60") stands for the Q of a peaking filter
//     that wide;
//   - bands left over go back to 0 dB, Q 0.7, at their reset frequencies,
//     but only when the file sets a band: a file of crossovers alone leaves
//     the bands as they are;
//   - with more peaking filters than bands, those with the largest |gain|
//     are kept;
//   - a high-pass or low-pass filter goes to the channel's crossover of that
//     kind, as a "12dB Butterworth", where the channel has one;
//   - the preamps, added up, go to the channel's level (nearest 0.5 dB,
//     -80..+10 dB);
//   - of a file with "Channel:" sections, one section is imported (with the
//     lines before the first section, which belong to all of them).
// A frequency or Q that is not above 0, and a value that is not finite, is
// never clamped into a setting: its filter is skipped. Everything else is
// reported and left alone. Pure; any thread.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "eq/EqText.h"
#include "model/ParameterStore.h"

namespace velotune::eq {

struct CellWrite {
    int cell;
    float value;
    friend bool operator==(const CellWrite&, const CellWrite&) = default;
};

// What became of one line of the file (or, with line 0, of the bands no
// filter took).
struct ReportEntry {
    int line;
    std::string requested;  // "Filter 1: PK Fc 105 Hz Gain 6.4 dB Q 0.7"
    std::string outcome;    // "band 1: Fc 105 Hz Gain 6.4 dB Q 0.70", "skipped: ..."
    bool applied;
};

// What Import EQ put in place of mapping the band filters one by one, when
// it fitted the bands to the file's whole response instead (fit/FitImport):
// the mapping then reports these outcomes for those filters and curves, and
// writes these bands and this level; crossovers, sections and the lines not
// understood are mapped and reported as always.
struct FilterOutcome {
    std::string outcome;
    bool applied;  // part of what was set (counted as set)
};
struct FittedBands {
    std::map<std::size_t, FilterOutcome> filters;   // by index into EqText::filters
    std::map<std::size_t, FilterOutcome> graphics;  // by index into EqText::graphics
    std::vector<CellWrite> bandWrites;              // every free band
    std::vector<ReportEntry> bandReport;            // what the bands became (line 0)
    std::optional<float> level;                     // the channel's level, if the file sets it
    std::string levelOutcome;                       // said of each preamp line applied
    std::string footer;                             // the report's last line
};

struct EqImport {
    ChannelId channel;
    // The name of the section imported ("L"); empty for a file without any.
    std::string section;
    // Empty when the file has no usable filter: then nothing is to change.
    std::vector<CellWrite> writes;
    std::vector<ReportEntry> report;
    int filtersSet = 0;
    int filtersSeen = 0;  // unused ("None") slots and other sections are not counted
    std::string footer;   // ends the report (the error of a fitted import)
    bool usable() const { return filtersSet > 0; }
};

// `section` indexes eq.sections; a file without sections ignores it. Without
// `fitted`, the filters that are no peaking band, and graphic curves, are
// skipped.
EqImport MapEqToChannel(const EqText& eq, ChannelId channel, int section = 0,
                        const FittedBands* fitted = nullptr);

// A band's values as the report gives them: "Fc 105 Hz Gain 6.4 dB Q 0.70".
std::string BandText(float frequency, float gain, float q);

// The report as lines of text, a summary first.
std::string ReportText(const EqImport& import);

// Applies the writes to a record's values (the command-line tool's file).
void ApplyWrites(const std::vector<CellWrite>& writes, CellValues& cells);

}  // namespace velotune::eq
