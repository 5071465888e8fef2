#pragma once
// A port as the user names it on a command line or in the window's settings:
// "COM7", "com7" or "7", or a network port URL ("tcp://10.0.0.5:4001",
// "rfc2217://host:4002").
//
// A URL stands for the COM number the port map already gives it. A URL the
// map does not have yet is entered at the lowest free number from COM1 up:
// the same URL then always lands on the same number within a run, and the
// machine's own ports, which the map already holds, keep theirs. Everything
// above the port map sees only the number.
//
// Not shared between threads: call it while the map is being set up.

#include <string>
#include <string_view>

#include "ports/PortMap.h"

namespace velotune::ports {

// The COM number `arg` names; BadName (with a sentence for the user) when it
// is neither a port number 1..254 nor a network port URL, NoNumberLeft when
// no number is left for a new URL. A number is returned whether or not
// the map has a device there: Connect tells the user so. A URL is only
// checked for its form (PortUrl.h); reaching it is the port layer's job.
PortResult<int> ResolvePortArgument(std::string_view arg, PortMap& map);

// The text that names port n of `map` again in a later run: its URL for a
// network port (its number may differ next time), else "COMn".
std::string PortArgumentOf(int n, const PortMap& map);

}  // namespace velotune::ports
