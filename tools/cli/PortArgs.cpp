/*
 * Turns the device commands' arguments into port numbers in two steps and supplies the shared
 * texts for a port and its Connect outcome. ParseDeviceArgs checks only the shape of each --port,
 * resolving it against an empty scratch map. It also takes the one positional argument. MakePorts
 * then loads the port map from the environment and resolves each --port against it to a COM
 * number, rejecting a port named twice. The resolved map and numbers are returned together as
 * DevicePorts.
 */
#include "PortArgs.h"

#include <unistd.h>

#include <algorithm>

#include "Commands.h"
#include "ports/PortArgument.h"
#include "ports/PortStateText.h"

namespace velotune::cli {

// isatty returns 1 only for a terminal, so a pipe, a file or a failed call all give false.
bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string ComName(int n) { return "COM" + std::to_string(n); }

std::string PortName(int n, const std::string& path) {
    // PortName(3, "") gives "COM3"; PortName(3, "/dev/ttyUSB0") gives "COM3 (/dev/ttyUSB0)".
    return path.empty() ? ComName(n) : ComName(n) + " (" + path + ")";
}

std::string NoDeviceText(int n, const std::string& path) { return ports::NoDeviceText(n, path); }

std::string OutcomeText(const engine::PortAttempt& a) {
    using Outcome = engine::PortAttempt::Outcome;
    switch (a.outcome) {
    case Outcome::Answered: return "answered";
    case Outcome::NoAnswer: return "no answer";
    // The detail, when the attempt carries one, replaces the generic text entirely.
    case Outcome::InUse: return a.detail.empty() ? "in use by another program" : a.detail;
    case Outcome::NoPermission: return "no permission (add yourself to the dialout group)";
    case Outcome::NoDevice: return NoDeviceText(a.port, a.path);
    // OpenFailed falls out to the shared return below, which also covers any outcome value the
    // switch does not name.
    case Outcome::OpenFailed: break;
    }
    // A detail of "I/O error" gives "cannot be opened: I/O error"; no detail gives just "cannot be
    // opened".
    return a.detail.empty() ? "cannot be opened" : "cannot be opened: " + a.detail;
}

std::optional<DeviceArgs> ParseDeviceArgs(std::span<const std::string> args, bool severalPorts, int* status) {
    DeviceArgs out;
    bool havePositional = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port") {
            if (i + 1 >= args.size()) {
                *status = UsageError("--port needs a port name such as COM3 or a URL such as tcp://HOST:PORT");
                return std::nullopt;
            }
            // Only the form is checked here; the real map comes later, after
            // the cheaper checks of the other arguments.
            ports::PortMap scratch;
            // The ++i consumes the value, so args[i] below is the port text and the loop does not
            // see it again.
            if (const auto n = ports::ResolvePortArgument(args[++i], scratch); !n) {
                *status = UsageError(n.text());
                return std::nullopt;
            }
            // The count check comes after the shape check, so a malformed second --port reports
            // its shape rather than the count.
            if (!out.ports.empty() && !severalPorts) {
                *status = UsageError("this command takes one --port");
                return std::nullopt;
            }
            out.ports.push_back(args[i]);
        } else if (!havePositional && !(args[i].size() > 1 && args[i][0] == '-')) {
            out.positional = args[i];
            havePositional = true;
        } else {
            *status = UsageError("unexpected argument '" + args[i] + "'");
            return std::nullopt;
        }
    }
    // An empty argument list ends here too, as a missing argument.
    if (!havePositional) {
        *status = UsageError("missing argument");
        return std::nullopt;
    }
    return out;
}

std::optional<DevicePorts> MakePorts(const std::vector<std::string>& portArgs, int* status) {
    auto map = ports::PortMap::fromEnvironment();
    if (!map) {
        *status = Fail(map.text());
        return std::nullopt;
    }
    std::vector<int> chosen;
    for (const std::string& arg : portArgs) {
        const auto n = ports::ResolvePortArgument(arg, *map);
        if (!n) {
            *status = Fail(n.text());
            return std::nullopt;
        }
        // Duplicates are compared by resolved COM number, so two spellings of the same port
        // collide.
        if (std::find(chosen.begin(), chosen.end(), *n) != chosen.end()) {
            *status = UsageError(ComName(*n) + " is named twice");
            return std::nullopt;
        }
        chosen.push_back(*n);
    }
    // The map is moved in only after every argument resolved against it, so whatever resolution
    // entered in it is kept.
    return DevicePorts{ports::SystemPorts(std::move(*map)), std::move(chosen)};
}

}  // namespace velotune::cli
