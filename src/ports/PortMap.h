#pragma once
// Which device path stands behind each COM number 1..254.
//
// Two sources:
//   - the environment variable VELOTUNE_PORTS, when set, is the whole map:
//     comma-separated COMn=PATH entries, e.g. "COM3=/tmp/x/ttyA,COM7=/tmp/x/ttyB".
//     A PATH may also be a network port, "COM7=tcp://10.0.0.5:4001" or
//     rfc2217://... (ports/PortUrl.h), checked here and opened by the port system.
//     Every number not named does not exist. A malformed value is an error,
//     never a guess. Numbers are 1..254: the open port's number 0 means "no
//     port", so a port at COM0 could never be reported lost.
//   - otherwise the machine's serial devices, numbered by a fixed rule so that
//     a device keeps its number from run to run:
//       ttyS<n>   -> COM<n+1>    (n 0..98; only UARTs with hardware behind them)
//       ttyUSB<n> -> COM<100+n>  (n 0..76)
//       ttyACM<n> -> COM<200+n>  (n 0..54)
//     A tty that is a system console is never entered. Discovery only reads
//     sysfs and /proc; it opens no device.
//
// Not shared between threads: built once, then read.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/PortResult.h"

namespace velotune::ports {

// Where discovery looks; tests point these at a fake tree.
struct DeviceRoots {
    std::string sysClassTty = "/sys/class/tty";
    std::string consoleActive = "/sys/class/tty/console/active";
    std::string procConsoles = "/proc/consoles";
    std::string dev = "/dev";
};

class PortMap {
public:
    static constexpr int kFirstNumber = 1;
    static constexpr int kLastNumber = 254;

    // VELOTUNE_PORTS when set (parsed, console ttys refused), else discovery.
    // BadName with the reason ("VELOTUNE_PORTS: ...") when the variable is
    // malformed.
    static PortResult<PortMap> fromEnvironment();
    // The VELOTUNE_PORTS syntax. An empty text is an empty map.
    static PortResult<PortMap> parse(std::string_view text);
    // The machine's serial devices by the numbering rule above.
    static PortMap discover(const DeviceRoots& roots = {});

    // The COM number the rule gives a tty name ("ttyUSB2" -> 102), or -1.
    static int numberOfTtyName(std::string_view name);
    // The names of the system consoles ("ttyS0"); empty optional when neither
    // source could be read.
    static std::optional<std::vector<std::string>> consoleNames(const DeviceRoots& roots = {});

    // Enters port n (1..254). False when n is out of range or already taken.
    bool add(int n, std::string path);
    // The device path of port n, or "" when the number has none.
    std::string pathOf(int n) const;
    // Numbers with a path, ascending.
    std::vector<int> numbers() const;
    bool empty() const { return paths_.empty(); }

private:
    std::map<int, std::string> paths_;
};

}  // namespace velotune::ports
