#include "ports/PortStateText.h"

namespace velotune::ports {

std::string DescribePortState(PortState state, const std::string& detail) {
    switch (state) {
    case PortState::Absent: return "absent";
    case PortState::Free: return "free";
    case PortState::InUse: return detail.empty() ? "in use" : detail;
    case PortState::NoPermission: return "no permission";
    case PortState::Other: break;
    }
    return detail.empty() ? "cannot be opened" : "cannot be opened: " + detail;
}

std::string NoDeviceText(int n, const std::string& path) {
    const std::string com = "COM" + std::to_string(n);
    return "no device at " + (path.empty() ? com : com + " (" + path + ")");
}

}  // namespace velotune::ports
