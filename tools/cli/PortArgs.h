#pragma once
// What the device commands share: their arguments (one positional argument
// and --port, which download and verify take several times), the port map
// with the named network ports entered, and the texts for a port.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/Link.h"
#include "ports/SystemPorts.h"

namespace velotune::cli {

struct DeviceArgs {
    std::string positional;
    std::vector<std::string> ports;  // the --port arguments as given; empty: probe every port
};

// Usage errors (exit 2) for a missing positional argument, a --port that is
// not a port name or URL, and a second --port where `severalPorts` is false.
std::optional<DeviceArgs> ParseDeviceArgs(std::span<const std::string> args, bool severalPorts, int* status);

struct DevicePorts {
    ports::SystemPorts system;
    std::vector<int> chosen;  // the COM numbers of the --port arguments, in their order
    int onlyPort() const { return chosen.empty() ? -1 : chosen.front(); }
};

// The port map (VELOTUNE_PORTS or the machine's serial devices) with the
// --port URLs it lacks entered. A malformed map fails (exit 1); the same
// port named twice is a usage error.
std::optional<DevicePorts> MakePorts(const std::vector<std::string>& portArgs, int* status);

bool StderrIsTerminal();
std::string ComName(int n);
// "COM3 (/dev/ttyUSB0)", or "COM3" for a number the map does not hold.
std::string PortName(int n, const std::string& path);
// "no device at COM3 (/dev/ttyUSB0)": what ports, probe and Connect say alike.
std::string NoDeviceText(int n, const std::string& path);

// Where to look when the map is empty; kept on one line so that it also
// fits a one-line failure.
inline constexpr const char* kNoPortsHint =
    "Name a port with VELOTUNE_PORTS=COM3=/dev/ttyUSB0, and join the dialout group "
    "(sudo usermod -aG dialout $USER) to open one.";
// What a port did at Connect when it did not answer ("no answer", "in use by
// minicom (PID 1234)", "no permission (add yourself to the dialout group)").
std::string OutcomeText(const engine::PortAttempt& attempt);

// Connects, or prints one line with "Connect Fail!" and what each port did;
// true on success. `onlyPort` as Link::connect takes it.
bool ConnectOrExplain(engine::Link& link, const ports::PortSystem& ports, int onlyPort, std::string* pathOut = nullptr);

}  // namespace velotune::cli
