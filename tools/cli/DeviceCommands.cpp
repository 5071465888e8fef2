// Commands that talk to a processor (ports, probe, download, upload, recall).

#include "Commands.h"

namespace velotune::cli {

std::span<const Command> DeviceCommands() { return {}; }

}  // namespace velotune::cli
