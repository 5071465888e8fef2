// Commands that talk to a processor (ports, probe, download, upload, recall).
//
// Each command builds the port map (VELOTUNE_PORTS or the machine's serial
// devices), connects as the program's Connect does (or to the one --port),
// does its work and disconnects. Download and verify take several --port and
// then work on all of them at once (EachPort.h). Progress goes to stderr, and only when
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
#include "EachPort.h"
#include "PortArgs.h"
#include "ProgressLine.h"
#include "engine/Link.h"
#include "ports/PortStateText.h"
#include "ports/SystemPorts.h"
#include "sequences/UploadSequence.h"
#include "sequences/VerifyModes.h"
#include "model/ParameterStore.h"
#include "model/PresetFile.h"

namespace velotune::cli {
namespace {

using namespace std::chrono_literals;
using engine::Link;
using engine::PortAttempt;

}  // namespace

// Connects, or prints one line with "Connect Fail!" and what each port did;
// true on success.
bool ConnectOrExplain(Link& link, const ports::PortSystem& ports, int onlyPort, std::string* pathOut) {
    // A chosen port number with no path in the map fails before any connection attempt.
    if (onlyPort >= 0 && ports.pathOf(onlyPort).empty()) {
        Fail(NoDeviceText(onlyPort, {}));
        return false;
    }
    // The "trying" lines appear only when stderr is a terminal.
    const bool chatty = StderrIsTerminal();
    const engine::ConnectResult r = link.connect(
        [chatty](int n, const std::string& path) {
            if (chatty) std::fprintf(stderr, "trying %s %s\n", ComName(n).c_str(), path.c_str());
        },
        onlyPort);
    if (r.connected) {
        // The path comes from the attempt whose port matches the one that connected; pathOut may
        // be null.
        for (const PortAttempt& a : r.attempts)
            if (a.port == r.port && pathOut) *pathOut = a.path;
        return true;
    }
    const std::vector<PortAttempt>& said = r.attempts;  // every port of the map, highest first
    std::string line = "Connect Fail!";
    // With an empty map, the line carries the hint about finding ports.
    if (said.empty()) line += std::string(" No serial ports found. ") + kNoPortsHint;
    // Attempts are joined as "Connect Fail! first; COM4: second", with a space before the first
    // and "; " between the rest.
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

namespace {

int RunPorts(std::span<const std::string> args) {
    if (!args.empty()) return UsageError("ports takes no arguments");
    int status = kExitOk;
    // An empty port list selects the whole map.
    auto ports = MakePorts({}, &status);
    if (!ports) return status;
    if (ports->system.numbers().empty()) std::printf("No serial ports found.\n%s\n", kNoPortsHint);
    for (int n : ports->system.numbers()) {
        const ports::PortResult<> probe = ports->system.probe(n);
        const std::string path = ports->system.pathOf(n);
        // An absent port gets the no-device text; every other result is described from its probe.
        const std::string text = !probe && probe.fault() == ports::PortFault::Absent ? NoDeviceText(n, path)
                                                                                     : ports::DescribePortState(probe);
        std::printf("%s\t%s\t%s\n", ComName(n).c_str(), path.c_str(), text.c_str());
    }
    // The lines were written with printf, so a write failure shows up only at the flush.
    return std::fflush(stdout) == 0 ? kExitOk : Fail("cannot write the output");
}

int RunProbe(std::span<const std::string> args) {
    if (!args.empty()) return UsageError("probe takes no arguments");
    int status = kExitOk;
    auto ports = MakePorts({}, &status);
    if (!ports) return status;
    ParameterStore store;
    Link link(store, ports->system);
    std::string path;
    // -1 lets the connection try every port in the map.
    if (!ConnectOrExplain(link, ports->system, -1, &path)) return kExitFailure;
    std::printf("%s %s\n", ComName(link.openPortNumber()).c_str(), path.c_str());
    link.disconnect();
    return std::fflush(stdout) == 0 ? kExitOk : Fail("cannot write the output");
}

// Several ports: the job on all of them at once, one result line per port on
// stdout, and exit 0 only when every port did all of it.
int RunOnSeveral(const DevicePorts& ports, const ModeBankValues& bank, const char* label, const PortJob& job) {
    // Emits one result line per port first, so each port's outcome is printed even when the exit
    // status is a failure.
    const EachPortOutcome outcome = RunOnEachPort(ports.system, ports.chosen, bank, label, job);
    if (Emit(outcome.lines) != kExitOk) return kExitFailure;
    if (outcome.failed == 0) return kExitOk;
    // For example, two failed downloads out of three ports give "2 of 3 ports did not finish the
    // download"; any label other than "download" ends in "verify".
    return Fail(std::to_string(outcome.failed) + " of " + std::to_string(ports.chosen.size()) + " ports did not " +
                (std::string(label) == "download" ? "finish the download" : "verify"));
}

JobResult DownloadOn(Link& link, const PortProgress& progress) {
    const engine::DownloadReport r = link.download(progress);
    // The text is "done" only after a complete download; otherwise it is the report's description.
    return {r.complete(), r.complete() ? "done" : engine::DescribeDownloadReport(r)};
}

JobResult VerifyOn(Link& link, const ModeBankValues& expected, const PortProgress& progress) {
    const sequences::VerifyOutcome outcome = sequences::RunVerifySequence(
        link, expected, [&progress](int settings) { progress(settings, Link::kUploadSettingCount); });
    // An incomplete upload fails the port without any comparison.
    if (!outcome.upload.complete()) return {false, "cannot verify: " + sequences::DescribeUploadOutcome(outcome.upload)};
    return {outcome.differences.empty(), sequences::VerifyReportText(outcome.differences)};
}

int RunDownload(std::span<const std::string> args) {
    int status = kExitOk;
    const auto parsed = ParseDeviceArgs(args, true, &status);
    if (!parsed) return status;
    const auto modes = LoadPreset(parsed->positional, status);
    if (!modes) return status;
    auto ports = MakePorts(parsed->ports, &status);
    if (!ports) return status;
    // With more than one chosen port, every port gets the file's modes at once, and no single-port
    // connection is made.
    if (ports->chosen.size() > 1) return RunOnSeveral(*ports, *modes, "download", DownloadOn);

    ParameterStore store;
    // The file's modes go into a fresh store's bank, which the link downloads from.
    store.setBankValues(*modes);
    Link link(store, ports->system);
    if (!ConnectOrExplain(link, ports->system, ports->onlyPort())) return kExitFailure;
    ProgressLine bar("Download");
    const JobResult r = DownloadOn(link, [&bar](int done, int total) { bar.show(0, done, total); });
    // The progress line is finished before the result or any error line is printed.
    bar.finish();
    link.disconnect();
    return r.ok ? kExitOk : Fail(r.text);
}

int RunUpload(std::span<const std::string> args) {
    int status = kExitOk;
    const auto parsed = ParseDeviceArgs(args, false, &status);
    if (!parsed) return status;
    auto ports = MakePorts(parsed->ports, &status);
    if (!ports) return status;

    ParameterStore store;  // the bank starts as the factory modes
    Link link(store, ports->system);
    if (!ConnectOrExplain(link, ports->system, ports->onlyPort())) return kExitFailure;

    ProgressLine bar("Upload");
    const sequences::UploadOutcome outcome =
        sequences::RunUploadSequence(link, [&bar](int settings) { bar.show(0, settings, Link::kUploadSettingCount); });
    bar.finish();
    // The modes are read from the store before disconnecting, and the file is written only after a
    // complete upload, so a partial upload leaves no file.
    const ModeBankValues modes = store.bankValues();
    link.disconnect();
    if (!outcome.complete()) return Fail(sequences::DescribeUploadOutcome(outcome) + "; nothing written");
    // errno holds the reason the write failed.
    if (!WritePresetFile(parsed->positional, modes)) return FailFile("cannot write", parsed->positional, errno);
    return kExitOk;
}

// Uploads into a scratch bank (the file is never touched) and compares.
int RunVerify(std::span<const std::string> args) {
    int status = kExitOk;
    const auto parsed = ParseDeviceArgs(args, true, &status);
    if (!parsed) return status;
    const auto expected = LoadPreset(parsed->positional, status);
    if (!expected) return status;
    auto ports = MakePorts(parsed->ports, &status);
    if (!ports) return status;
    if (ports->chosen.size() > 1) {
        // Several ports start from the factory bank; each port's upload is compared with the
        // file's modes through the captured expected, which outlives the call.
        return RunOnSeveral(*ports, FactoryModeBank(), "verify", [&expected](Link& link, const PortProgress& progress) {
            return VerifyOn(link, *expected, progress);
        });
    }

    ParameterStore store;
    Link link(store, ports->system);
    if (!ConnectOrExplain(link, ports->system, ports->onlyPort())) return kExitFailure;
    ProgressLine bar("Verify");
    const sequences::VerifyOutcome outcome = sequences::RunVerifySequence(
        link, *expected, [&bar](int settings) { bar.show(0, settings, Link::kUploadSettingCount); });
    bar.finish();
    link.disconnect();
    if (!outcome.upload.complete()) return Fail("cannot verify: " + sequences::DescribeUploadOutcome(outcome.upload));
    std::fputs(sequences::VerifyReportText(outcome.differences).c_str(), stdout);
    // The report is printed whether or not there are differences; differences alone make the exit
    // status 1.
    return outcome.differences.empty() ? kExitOk : kExitFailure;
}

int RunRecall(std::span<const std::string> args) {
    int status = kExitOk;
    const auto parsed = ParseDeviceArgs(args, false, &status);
    if (!parsed) return status;
    const std::string& mode = parsed->positional;
    // For example, "2" gives k = 1.
    if (mode.size() != 1 || mode[0] < '1' || mode[0] > '4') return UsageError("the mode is 1, 2, 3 or 4");
    const int k = mode[0] - '1';
    auto ports = MakePorts(parsed->ports, &status);
    if (!ports) return status;

    ParameterStore store;
    Link link(store, ports->system);
    if (!ConnectOrExplain(link, ports->system, ports->onlyPort())) return kExitFailure;
    // The local store switches mode before the recall frame is sent.
    store.recallMode(k);
    const engine::Delivery delivery = link.writeModeRecall(k);
    // The connection state is read before disconnect() closes the link.
    const bool stillThere = link.connected();
    link.disconnect();
    if (!stillThere) return Fail("the port went away");
    // Confirmed succeeds, NotWritten fails with its own line, and Unconfirmed falls through to the
    // longer message after the switch.
    switch (delivery) {
    case engine::Delivery::Confirmed: return kExitOk;
    case engine::Delivery::NotWritten: return Fail("the recall frame could not be written");
    case engine::Delivery::Unconfirmed: break;
    }
    return Fail("Recall not confirmed: the processor did not answer after the recall frame; the port may have "
                "held it back. Check the processor's mode.");
}

// Each row holds the name main() matches, the synopsis and summary for --help, and the function
// that runs the command.
constexpr Command kDeviceCommands[] = {
    {"ports", "ports", "list every COM number of the port map with its path and state", RunPorts},
    {"probe", "probe", "connect as the program does and print the port of the processor that answered", RunProbe},
    {"download", "download FILE.vtp [--port COMn|URL]...",
     "send the four modes of a preset file to the processor (to every --port at once, one result line each)",
     RunDownload},
    {"upload", "upload OUT.vtp [--port COMn|URL]", "read the four modes back from the processor into a preset file",
     RunUpload},
    {"recall", "recall 1..4 [--port COMn|URL]", "make the processor switch to one of its stored modes", RunRecall},
    {"verify", "verify FILE.vtp [--port COMn|URL]...",
     "check that the processor (every --port at once) holds the four modes of a preset file (exit 1 when not)",
     RunVerify},
};

}  // namespace

// A span over the static table, so it stays valid for the whole program.
std::span<const Command> DeviceCommands() { return kDeviceCommands; }

}  // namespace velotune::cli
