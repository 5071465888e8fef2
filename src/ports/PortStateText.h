#pragma once
// How a port's state reads for the user, in the port list of the window and
// of velotune-cli: "free", "in use by minicom (PID 1234)", "no permission",
// "cannot be opened: not a terminal device", "absent".

#include <string>

#include "ports/PortResult.h"

namespace velotune::ports {

// What PortSystem::probe found, with its words (the holder of a port in
// use, the reason of another failure) where it has any.
std::string DescribePortState(const PortResult<>& probe);

// "no device at COM3 (/dev/ttyUSB0)", or "no device at COM3" for a number
// without a path: what the window and velotune-cli say of a port whose
// device is missing, in the port list and after a Connect alike.
std::string NoDeviceText(int n, const std::string& path);

}  // namespace velotune::ports
