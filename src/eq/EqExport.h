#pragma once
// Writing a channel's equaliser as parametric EQ text that measurement and
// equaliser tools read, and that Velotune reads back into the same cells:
//
//   # Velotune EQ export: Treble Output
//   Preamp: -6.0 dB
//   Filter 1: ON PK Fc 1000 Hz Gain 0.0 dB Q 0.70
//   ...
//   Filter 11: ON HP Fc 2000 Hz
//
// Values are written as an import would set them (snapped like a typed
// commit). A crossover is a filter line only when its type is "12dB
// Butterworth", else a comment line; a locked band is a comment line too.
// Pure; any thread.

#include <string>

#include "model/ParameterStore.h"

namespace velotune::eq {

std::string ExportEqText(const CellValues& cells, ChannelId channel);

}  // namespace velotune::eq
