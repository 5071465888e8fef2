/*
 * Turns a COM number into a probed or opened port. The PortMap supplies the path, and an empty
 * path means Absent. A path that reads as a port URL is parsed and handed to NetworkSerialPort
 * with the connect time; any other path goes to PosixSerialPort with the holder places.
 */
#include "ports/SystemPorts.h"

#include "ports/NetworkSerialPort.h"
#include "ports/PortUrl.h"
#include "ports/PosixSerialPort.h"

namespace velotune::ports {

bool SystemPorts::isNetworkPort(int n) const { return LooksLikePortUrl(map_.pathOf(n)); }

PortResult<> SystemPorts::probe(int n) {
    const std::string path = map_.pathOf(n);
    if (path.empty()) return PortError{PortFault::Absent, {}};
    if (!LooksLikePortUrl(path)) return PosixSerialPort::probe(path, places_);
    const auto url = ParsePortUrl(path);
    // A path that looks like a URL but fails to parse returns the parser's error without any
    // connection attempt.
    if (!url) return url.error();
    return NetworkSerialPort::probe(*url, connectTime_);
}

PortResult<std::unique_ptr<SerialPort>> SystemPorts::open(int n, int baud) {
    const std::string path = map_.pathOf(n);
    if (path.empty()) return PortError{PortFault::Absent, {}};
    if (LooksLikePortUrl(path)) {
        const auto url = ParsePortUrl(path);
        if (!url) return url.error();
        auto port = NetworkSerialPort::open(*url, baud, connectTime_);
        if (!port) return port.error();
        return std::unique_ptr<SerialPort>(std::move(*port));
    }
    PortOpenOptions options;
    options.places = places_;
    auto port = PosixSerialPort::open(path, baud, options);
    if (!port) return port.error();
    return std::unique_ptr<SerialPort>(std::move(*port));
}

}  // namespace velotune::ports
