#pragma once
// A channel's response as CSV: one row per grid frequency with its index,
// its frequency, the level of each row of the table (the bands, then the
// crossover filters the channel has) and the total, in dB to nine decimals.
// The command-line tool prints it and the window saves it. Pure; any thread.

#include <string>

#include "graph/math/ResponseTable.h"

namespace velotune {

std::string ResponseCsv(const ResponseTable& response);

}  // namespace velotune
