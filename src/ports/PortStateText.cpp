/*
 * Turns a probe result, or a port whose device is missing, into the short phrases of the port
 * list, adding the error's words only where the fault has them.
 */
#include "ports/PortStateText.h"

namespace velotune::ports {

std::string DescribePortState(const PortResult<>& probe) {
    if (probe) return "free";
    const std::string& detail = probe.text();
    switch (probe.fault()) {
    case PortFault::Absent: return "absent";
    case PortFault::InUse: return detail.empty() ? "in use" : detail;
    case PortFault::NoPermission: return "no permission";
    // OpenFailed, BadName and NoNumberLeft all read as "cannot be opened", with the error's words
    // after a colon when there are any.
    default: break;
    }
    return detail.empty() ? "cannot be opened" : "cannot be opened: " + detail;
}

std::string NoDeviceText(int n, const std::string& path) {
    const std::string com = "COM" + std::to_string(n);
    return "no device at " + (path.empty() ? com : com + " (" + path + ")");
}

}  // namespace velotune::ports
