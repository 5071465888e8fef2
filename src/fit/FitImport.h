#pragma once
// Import EQ, for the window and the command-line tool alike. A file whose
// band filters are peaking filters the channel can take as they are is
// mapped filter by filter (eq/EqImport), so that an exported file reads
// back exactly. Any other file (shelves, notches, band-pass filters,
// bandwidths, more peaking filters than free bands, GraphicEQ curves) is
// taken as the response it stands for (fit/FileResponse), and the channel's
// free bands are fitted to it over 20 Hz-20 kHz. High-pass and low-pass
// filters go to the crossovers either way.
//
// The Preamp of a fitted file is applied as the file says when the set curve
// reaches the file's boost; otherwise the level comes from the fitted
// curve's own maximum (never lower than the file's Preamp), and the report
// says which. The report ends with how far the set bands are from the
// file's response. Pure; any thread.

#include <string>

#include "eq/EqImport.h"
#include "eq/EqText.h"
#include "fit/EqFit.h"

namespace velotune::fit {

enum class ImportMode {
    FitWhereNeeded,
    Exact,  // every filter that is no band or crossover is skipped, as before fitting existed
};

// Whether the channel cannot take the file's band filters (of `section`) as
// they are.
bool NeedsFit(const eq::EqText& text, ChannelId channel, int section);

// `cells` are the record's values now: the locked band, which stays, is
// read from them.
eq::EqImport ImportEq(const eq::EqText& text, const CellValues& cells, ChannelId channel, int section,
                      ImportMode mode = ImportMode::FitWhereNeeded);

// "file response vs set: RMS 0.21 dB, max 0.64 dB at 31 Hz (20 Hz–20 kHz)"
std::string ErrorLine(const FitError& error);

}  // namespace velotune::fit
