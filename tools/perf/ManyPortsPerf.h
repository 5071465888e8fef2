#pragma once
// velotune-link-perf --many-ports: the wall time of `velotune-cli download`
// to 1, 2 and 4 simulated processors at once (each on a pty of its own), and
// its ratio to one port's. The downloads run side by side, so the ratio
// should stay near 1: the time is the line's pauses, not the CPU.

#include <string>

namespace velotune::perf {

// Prints the figures; returns the exit status (1 when a download failed).
int MeasureManyPortDownloads(const std::string& simulator, const std::string& cli, int repeats);

}  // namespace velotune::perf
