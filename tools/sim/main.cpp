// velotune-sim: a simulated processor on a pseudo-terminal, for the
// integration tests and for trying the program without hardware.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "model/PresetFile.h"
#include "sim/ProcessorHost.h"
#include "velotune/Version.h"

namespace {

constexpr const char* kUsage =
    "usage: velotune-sim --link PATH [--silent] [--preset FILE.vtp]\n"
    "                    [--report-mode K [--report-after MS]] [--vanish-after MS] [--log FILE]\n"
    "                    [--instant] [--drop-upload N] [--hold-after N] [--echo]\n"
    "                    [--damage-replies PERCENT]\n"
    "\n"
    "Creates a pseudo-terminal, exposes it as the symbolic link PATH and answers\n"
    "there as the processor does. Prints \"ready PATH\" once the link exists.\n"
    "\n"
    "  --link PATH         where to put the link (an existing link is replaced)\n"
    "  --silent            receive and log, never answer\n"
    "  --preset FILE.vtp   start with the four modes of this preset file\n"
    "                      (default: the factory modes)\n"
    "  --report-mode K     report mode K (ModeRecall reply body, 0..3 = Mode1..Mode4;\n"
    "                      4..255 are sent as they are) on SIGUSR2, or once after\n"
    "                      --report-after MS (counted from start)\n"
    "  --vanish-after MS   unplug after MS milliseconds: remove the link, close the pty\n"
    "  --instant           send each reply whole at once instead of at the line rate\n"
    "                      (about 1.04 ms a byte, in pieces of up to 8 bytes)\n"
    "  --drop-upload N     leave out the first N setting frames of every upload\n"
    "  --hold-after N      after N received frames stop taking bytes and answering\n"
    "                      (a hung device)\n"
    "  --echo              send every received byte straight back and answer nothing\n"
    "                      (a loopback plug)\n"
    "  --damage-replies PERCENT\n"
    "                      damage that share (0..100) of the bytes of the setting\n"
    "                      frames an upload sends, after their length byte: one bit\n"
    "                      flipped, so the checksum goes wrong (line noise); the\n"
    "                      same run damages the same bytes\n"
    "  --log FILE          one line per received frame: monotonic microseconds\n"
    "                      (CLOCK_MONOTONIC, as std::chrono::steady_clock) and the\n"
    "                      frame's bytes in hex, e.g. \"1234567 AA AF 0A 01 04 68\"\n"
    "  --help              this text\n"
    "  --version           the program's name and version\n"
    "\n"
    "Signals: SIGUSR1 unplugs, SIGUSR2 reports the mode (K, or the current one),\n"
    "SIGTERM and SIGINT remove the link and exit.\n"
    "Exit status: 0 after a signal to end, 1 when the pty or link cannot be made\n"
    "or the preset cannot be read, 2 on bad usage.\n";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "velotune-sim: %s\n%s", message.c_str(), kUsage);
    return 2;
}

std::optional<int> ParseCount(std::string_view text, int max) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

struct Arguments {
    std::string link;
    bool silent = false;
    bool instant = false;
    bool echo = false;
    int dropUpload = 0;
    int holdAfter = -1;
    double damagePercent = 0;
    std::string preset;
    std::optional<int> reportMode;
    int reportAfter = -1;
    int vanishAfter = -1;
    std::string log;
};

// nullopt with the exit status in *status when the program must stop here.
std::optional<Arguments> Parse(int argc, char** argv, int* status) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto fail = [&](const std::string& message) {
            *status = UsageError(message);
            return std::nullopt;
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            *status = 0;
            return std::nullopt;
        }
        if (arg == "--version") {
            std::printf("velotune-sim %.*s\n", static_cast<int>(velotune::kVersion.size()), velotune::kVersion.data());
            *status = 0;
            return std::nullopt;
        }
        if (arg == "--silent" || arg == "--instant" || arg == "--echo") {
            (arg == "--silent" ? a.silent : arg == "--instant" ? a.instant : a.echo) = true;
            continue;
        }
        const bool takesValue = arg == "--link" || arg == "--preset" || arg == "--report-mode" ||
                                arg == "--report-after" || arg == "--vanish-after" || arg == "--log" ||
                                arg == "--drop-upload" || arg == "--hold-after" || arg == "--damage-replies";
        if (!takesValue) return fail("unknown argument " + std::string(arg));
        const char* v = value();
        if (!v) return fail(std::string(arg) + " needs a value");
        if (arg == "--link") {
            a.link = v;
        } else if (arg == "--preset") {
            a.preset = v;
        } else if (arg == "--log") {
            a.log = v;
        } else if (arg == "--damage-replies") {
            char* end = nullptr;
            a.damagePercent = std::strtod(v, &end);
            if (end == v || *end != '\0' || !(a.damagePercent >= 0 && a.damagePercent <= 100))
                return fail("--damage-replies takes a percentage, 0..100");
        } else if (arg == "--report-mode") {
            a.reportMode = ParseCount(v, 255);
            if (!a.reportMode) return fail("--report-mode takes 0..255");
        } else if (arg == "--drop-upload" || arg == "--hold-after") {
            const auto count = ParseCount(v, 100'000);
            if (!count) return fail(std::string(arg) + " takes a count, 0..100000");
            (arg == "--drop-upload" ? a.dropUpload : a.holdAfter) = *count;
        } else {
            const auto ms = ParseCount(v, 100'000'000);
            if (!ms) return fail(std::string(arg) + " takes milliseconds, 0..100000000");
            (arg == "--report-after" ? a.reportAfter : a.vanishAfter) = *ms;
        }
    }
    if (a.link.empty()) {
        *status = UsageError("--link PATH is required");
        return std::nullopt;
    }
    if (a.reportAfter >= 0 && !a.reportMode) {
        *status = UsageError("--report-after needs --report-mode");
        return std::nullopt;
    }
    return a;
}

void LogFrame(std::FILE* log, const velotune::sim::ReceivedFrame& frame) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(frame.receivedAt.time_since_epoch());
    std::fprintf(log, "%lld", static_cast<long long>(us.count()));
    for (std::uint8_t b : frame.bytes) std::fprintf(log, " %02X", b);
    std::fputc('\n', log);
    std::fflush(log);
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    const auto args = Parse(argc, argv, &status);
    if (!args) return status;

    velotune::sim::HostOptions options;
    options.linkPath = args->link;
    options.silent = args->silent;
    options.vanishAfterMs = args->vanishAfter;
    options.instant = args->instant;
    options.echo = args->echo;
    options.dropUploadFrames = args->dropUpload;
    options.holdAfterFrames = args->holdAfter;
    options.damageReplyShare = args->damagePercent / 100.0;
    if (args->reportAfter >= 0) {
        options.reportModeAfterMs = args->reportAfter;
        options.reportMode = *args->reportMode;
    }
    if (!args->preset.empty()) {
        const auto preset = velotune::ReadPresetFile(args->preset);
        if (preset.status != velotune::PresetReadStatus::Ok) {
            const std::string why = preset.status == velotune::PresetReadStatus::CannotOpen
                                        ? std::string("cannot open: ") + std::strerror(preset.error)
                                        : "not a preset file (bad signature or shorter than 1941 bytes)";
            std::fprintf(stderr, "velotune-sim: %s: %s\n", args->preset.c_str(), why.c_str());
            return 1;
        }
        options.modes = preset.modes;
    }
    std::FILE* log = nullptr;
    if (!args->log.empty()) {
        log = std::fopen(args->log.c_str(), "w");
        if (!log) {
            std::fprintf(stderr, "velotune-sim: %s: %s\n", args->log.c_str(), std::strerror(errno));
            return 1;
        }
        options.onFrame = [log](const velotune::sim::ReceivedFrame& frame) { LogFrame(log, frame); };
    }

    // Signals are taken by sigwait below; block them before any thread starts
    // so that none of them lands on the host's thread.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int exitStatus = 0;
    {
        velotune::sim::ProcessorHost host(options);
        std::string error;
        if (!host.start(&error)) {
            std::fprintf(stderr, "velotune-sim: %s\n", error.c_str());
            exitStatus = 1;
        } else {
            std::printf("ready %s\n", host.linkPath().c_str());
            std::fflush(stdout);
            for (;;) {
                int s = 0;
                if (sigwait(&signals, &s) != 0) continue;
                if (s == SIGUSR1) {
                    host.vanish();
                } else if (s == SIGUSR2) {
                    host.reportMode(args->reportMode.value_or(host.currentMode()));
                } else {
                    break;
                }
            }
        }
    }  // the host stops and removes its link here, before the log closes
    if (log) std::fclose(log);
    return exitStatus;
}
