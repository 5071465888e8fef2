#pragma once
// A channel's response as CSV: one row per grid frequency with its index,
// its frequency, each band's level, the crossover levels the channel has
// and the total, in dB to nine decimals. The command-line tool prints it and
// the window saves it. Pure; any thread.

#include <string>

#include "graph/math/ChannelResponse.h"

namespace velotune {

std::string ResponseCsv(const ChannelResponse& response);

}  // namespace velotune
