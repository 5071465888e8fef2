// Commands that talk to a processor (ports, probe, download, upload, recall).
//
// Each command builds the port map (VELOTUNE_PORTS or the machine's serial
// devices), connects as the program's Connect does (or to the one --port),
// does its work and disconnects. Progress goes to stderr, and only when
// stderr is a terminal; results go to stdout.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "link/Link.h"
#include "link/PosixSerialPort.h"
#include "link/UploadSequence.h"
#include "link/VerifyModes.h"
#include "model/ParameterStore.h"
#include "model/PresetFile.h"

namespace velotune::cli {
namespace {

using namespace std::chrono_literals;
using link::Link;
using link::PortAttempt;
using link::PortState;


bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string ComName(int n) { return "COM" + std::to_string(n); }

// "COM3 (/dev/ttyUSB0)", or "COM3" for a number the map does not hold.
std::string PortName(int n, const std::string& path) {
    return path.empty() ? ComName(n) : ComName(n) + " (" + path + ")";
}

std::string NoDeviceText(int n, const std::string& path) { return "no device at " + PortName(n, path); }

// Where to look when the map is empty; kept on one line so that it also
// fits a one-line failure.
constexpr const char* kNoPortsHint =
    "Name a port with VELOTUNE_PORTS=COM3=/dev/ttyUSB0, and join the dialout group "
    "(sudo usermod -aG dialout $USER) to open one.";

// "COM7", "com7" or "7" -> 7; nullopt when not a port number 1..254.
std::optional<int> ParsePortName(std::string_view text) {
    if (text.size() > 3 && (text.substr(0, 3) == "COM" || text.substr(0, 3) == "com")) text.remove_prefix(3);
    if (text.empty() || text.size() > 3) return std::nullopt;
    int n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        n = n * 10 + (ch - '0');
    }
    if (n < link::PortMap::kFirstNumber || n > link::PortMap::kLastNumber) return std::nullopt;
    return n;
}

// One positional argument and an optional --port COMn.
struct DeviceArgs {
    std::string positional;
    int port = -1;  // -1: probe every port
};

std::optional<DeviceArgs> ParseDeviceArgs(std::span<const std::string> args, int* status) {
    DeviceArgs out;
    bool havePositional = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--port") {
            if (i + 1 >= args.size()) {
                *status = UsageError("--port needs a port name such as COM3");
                return std::nullopt;
            }
            const auto n = ParsePortName(args[++i]);
            if (!n) {
                *status = UsageError("'" + args[i] + "' is not a port name COM1..COM254");
                return std::nullopt;
            }
            out.port = *n;
        } else if (!havePositional && !(args[i].size() > 1 && args[i][0] == '-')) {
            out.positional = args[i];
            havePositional = true;
        } else {
            *status = UsageError("unexpected argument '" + args[i] + "'");
            return std::nullopt;
        }
    }
    if (!havePositional) {
        *status = UsageError("missing argument");
        return std::nullopt;
    }
    return out;
}

std::optional<link::PosixPortSystem> MakePorts(int* status) {
    std::string error;
    auto map = link::PortMap::fromEnvironment(&error);
    if (!map) {
        *status = Fail(error);
        return std::nullopt;
    }
    return link::PosixPortSystem(std::move(*map));
}

// "free", "in use by minicom (PID 1234)", "cannot be opened: not a terminal device", ...
std::string StateText(int n, const std::string& path, PortState s, const std::string& detail) {
    switch (s) {
    case PortState::Absent: return NoDeviceText(n, path);
    case PortState::Free: return "free";
    case PortState::InUse: return detail.empty() ? "in use" : detail;
    case PortState::NoPermission: return "no permission";
    case PortState::Other: break;
    }
    return detail.empty() ? "cannot be opened" : "cannot be opened: " + detail;
}

std::string OutcomeText(const PortAttempt& a) {
    switch (a.outcome) {
    case PortAttempt::Outcome::Answered: return "answered";
    case PortAttempt::Outcome::NoAnswer: return "no answer";
    case PortAttempt::Outcome::InUse: return a.detail.empty() ? "in use by another program" : a.detail;
    case PortAttempt::Outcome::NoPermission: return "no permission (add yourself to the dialout group)";
    case PortAttempt::Outcome::NoDevice: return NoDeviceText(a.port, a.path);
    case PortAttempt::Outcome::OpenFailed: break;
    }
    return a.detail.empty() ? "cannot be opened" : "cannot be opened: " + a.detail;
}

// Connects, or prints one line with "Connect Fail!" and what each port did;
// true on success.
bool ConnectOrExplain(Link& link, const link::PortSystem& ports, int onlyPort, std::string* pathOut = nullptr) {
    if (onlyPort >= 0 && ports.pathOf(onlyPort).empty()) {
        Fail(NoDeviceText(onlyPort, {}));
        return false;
    }
    const bool chatty = StderrIsTerminal();
    const link::ConnectResult r = link.connect(
        [chatty](int n, const std::string& path) {
            if (chatty) std::fprintf(stderr, "trying %s %s\n", ComName(n).c_str(), path.c_str());
        },
        onlyPort);
    if (r.connected) {
        for (const PortAttempt& a : r.attempts)
            if (a.port == r.port && pathOut) *pathOut = a.path;
        return true;
    }
    // Connect lists only the ports with a device; the map's others are said
    // too, as `ports` says them, highest first like the rest.
    std::vector<PortAttempt> said = r.attempts;
    for (int n : ports.numbers()) {
        const bool listed = std::any_of(said.begin(), said.end(), [n](const PortAttempt& a) { return a.port == n; });
        if (!listed && (onlyPort < 0 || onlyPort == n))
            said.push_back({n, ports.pathOf(n), PortAttempt::Outcome::NoDevice, {}});
    }
    std::stable_sort(said.begin(), said.end(), [](const PortAttempt& a, const PortAttempt& b) { return a.port > b.port; });
    std::string line = "Connect Fail!";
    if (said.empty()) line += std::string(" No serial ports found. ") + kNoPortsHint;
    for (std::size_t i = 0; i < said.size(); ++i) {
        const PortAttempt& a = said[i];
        line += i == 0 ? " " : "; ";
        // "no device at COM3 (...)" names the port itself.
        if (a.outcome != PortAttempt::Outcome::NoDevice) line += PortName(a.port, a.path) + ": ";
        line += OutcomeText(a);
    }
    Fail(line);
    return false;
}

// "\rDownload 83/166" on stderr while it is a terminal; a pipe or a log
// file gets nothing extra.
class ProgressLine {
public:
    explicit ProgressLine(const char* label) : label_(label), shown_(StderrIsTerminal()) {}
    ~ProgressLine() { finish(); }
    void show(int done, int total) {
        if (!shown_ || total <= 0) return;
        std::fprintf(stderr, "\r%s %d/%d", label_, done, total);
        std::fflush(stderr);
        drawn_ = true;
    }
    void finish() {
        if (drawn_) std::fputc('\n', stderr);
        drawn_ = false;
    }

private:
    const char* label_;
    bool shown_;
    bool drawn_ = false;
};

int RunPorts(std::span<const std::string> args) {
    if (!args.empty()) return UsageError("ports takes no arguments");
    int status = kExitOk;
    auto ports = MakePorts(&status);
    if (!ports) return status;
    if (ports->numbers().empty()) std::printf("No serial ports found.\n%s\n", kNoPortsHint);
    for (int n : ports->numbers()) {
        std::string detail;
        const PortState state = ports->probe(n, &detail);
        const std::string& path = ports->pathOf(n);
        std::printf("%s\t%s\t%s\n", ComName(n).c_str(), path.c_str(), StateText(n, path, state, detail).c_str());
    }
    return std::fflush(stdout) == 0 ? kExitOk : Fail("cannot write the output");
}

int RunProbe(std::span<const std::string> args) {
    if (!args.empty()) return UsageError("probe takes no arguments");
    int status = kExitOk;
    auto ports = MakePorts(&status);
    if (!ports) return status;
    ParameterStore store;
    Link link(store, *ports);
    std::string path;
    if (!ConnectOrExplain(link, *ports, -1, &path)) return kExitFailure;
    std::printf("%s %s\n", ComName(link.openPortNumber()).c_str(), path.c_str());
    link.disconnect();
    return std::fflush(stdout) == 0 ? kExitOk : Fail("cannot write the output");
}

int RunDownload(std::span<const std::string> args) {
    int status = kExitOk;
    const auto parsed = ParseDeviceArgs(args, &status);
    if (!parsed) return status;
    const auto modes = LoadPreset(parsed->positional, status);
    if (!modes) return status;
    auto ports = MakePorts(&status);
    if (!ports) return status;

    ParameterStore store;
    store.setBankValues(*modes);
    Link link(store, *ports);
    if (!ConnectOrExplain(link, *ports, parsed->port)) return kExitFailure;
    ProgressLine bar("Download");
    const link::DownloadReport r = link.download([&bar](int done, int total) { bar.show(done, total); });
    bar.finish();
    link.disconnect();
    return r.complete() ? kExitOk : Fail(link::DescribeDownloadReport(r));
}

int RunUpload(std::span<const std::string> args) {
    int status = kExitOk;
    const auto parsed = ParseDeviceArgs(args, &status);
    if (!parsed) return status;
    auto ports = MakePorts(&status);
    if (!ports) return status;

    ParameterStore store;  // the bank starts as the factory modes
    Link link(store, *ports);
    if (!ConnectOrExplain(link, *ports, parsed->port)) return kExitFailure;

    ProgressLine bar("Upload");
    const link::UploadOutcome outcome =
        link::RunUploadSequence(link, [&bar](int settings) { bar.show(settings, Link::kUploadSettingCount); });
    bar.finish();
    const ModeBankValues modes = store.bankValues();
    link.disconnect();
    if (!outcome.complete()) return Fail(link::DescribeUploadOutcome(outcome) + "; nothing written");
    if (!WritePresetFile(parsed->positional, modes)) return FailFile("cannot write", parsed->positional, errno);
    return kExitOk;
}

// Uploads into a scratch bank (the file is never touched) and compares.
int RunVerify(std::span<const std::string> args) {
    int status = kExitOk;
    const auto parsed = ParseDeviceArgs(args, &status);
    if (!parsed) return status;
    const auto expected = LoadPreset(parsed->positional, status);
    if (!expected) return status;
    auto ports = MakePorts(&status);
    if (!ports) return status;

    ParameterStore store;
    Link link(store, *ports);
    if (!ConnectOrExplain(link, *ports, parsed->port)) return kExitFailure;
    ProgressLine bar("Verify");
    const link::VerifyOutcome outcome = link::RunVerifySequence(
        link, *expected, [&bar](int settings) { bar.show(settings, Link::kUploadSettingCount); });
    bar.finish();
    link.disconnect();
    if (!outcome.upload.complete()) return Fail("cannot verify: " + link::DescribeUploadOutcome(outcome.upload));
    std::fputs(link::VerifyReportText(outcome.differences).c_str(), stdout);
    return outcome.differences.empty() ? kExitOk : kExitFailure;
}

int RunRecall(std::span<const std::string> args) {
    int status = kExitOk;
    const auto parsed = ParseDeviceArgs(args, &status);
    if (!parsed) return status;
    const std::string& mode = parsed->positional;
    if (mode.size() != 1 || mode[0] < '1' || mode[0] > '4') return UsageError("the mode is 1, 2, 3 or 4");
    const int k = mode[0] - '1';
    auto ports = MakePorts(&status);
    if (!ports) return status;

    ParameterStore store;
    Link link(store, *ports);
    if (!ConnectOrExplain(link, *ports, parsed->port)) return kExitFailure;
    store.recallMode(k);
    const bool written = link.writeModeRecall(k);
    const bool stillThere = link.connected();
    link.disconnect();
    if (!stillThere) return Fail("the port went away");
    return written ? kExitOk : Fail("the recall frame could not be written");
}

constexpr Command kDeviceCommands[] = {
    {"ports", "ports", "list every COM number of the port map with its path and state", RunPorts},
    {"probe", "probe", "connect as the program does and print the port of the processor that answered", RunProbe},
    {"download", "download FILE.vtp [--port COMn]", "send the four modes of a preset file to the processor",
     RunDownload},
    {"upload", "upload OUT.vtp [--port COMn]", "read the four modes back from the processor into a preset file",
     RunUpload},
    {"recall", "recall 1..4 [--port COMn]", "make the processor switch to one of its stored modes", RunRecall},
    {"verify", "verify FILE.vtp [--port COMn]",
     "check that the processor holds the four modes of a preset file (exit 1 when not)", RunVerify},
};

}  // namespace

std::span<const Command> DeviceCommands() { return kDeviceCommands; }

}  // namespace velotune::cli
