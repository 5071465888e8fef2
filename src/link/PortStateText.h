#pragma once
// How a port's state reads for the user, in the port list of the window and
// of velotune-cli: "free", "in use by minicom (PID 1234)", "no permission",
// "cannot be opened: not a terminal device", "absent".

#include <string>

#include "link/SerialPort.h"

namespace velotune::link {

// `detail` is what PortSystem::probe gave with the state (the holder of a
// port in use, the reason of another failure), possibly empty.
std::string DescribePortState(PortState state, const std::string& detail);

}  // namespace velotune::link
