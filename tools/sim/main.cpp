// velotune-sim: a simulated processor on a pseudo-terminal, for the
// integration tests and for trying the program without hardware.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "model/PresetFile.h"
#include "sim/ProcessorHost.h"
#include "sim/audio/LiveSettings.h"
#include "sim/pipewire/SpeakerNodes.h"
#include "velotune/Version.h"

namespace {

constexpr const char* kUsage =
    "usage: velotune-sim --link PATH [--silent] [--preset FILE.vtp]\n"
    "                    [--report-mode K [--report-after MS]] [--vanish-after MS] [--log FILE]\n"
    "                    [--instant] [--drop-upload N] [--hold-after N] [--echo]\n"
    "                    [--audio] [--room FILE.wav | --room-seed N | --room-none]\n"
    "                    [--noise DBFS] [--true-response FILE]\n"
    "                    [--damage-replies PERCENT]\n"
    "\n"
    "Creates a pseudo-terminal, exposes it as the symbolic link PATH and answers\n"
    "there as the processor does. Prints \"ready PATH\" once the link exists (and,\n"
    "with --audio, once the loudspeaker is in the audio graph).\n"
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
    "\n"
    "The simulated loudspeaker in a room:\n"
    "  --audio             join the audio server (PipeWire) with a sink, \"Velotune\n"
    "                      loudspeaker (simulated)\", and a source, \"Velotune microphone\n"
    "                      (simulated room)\", mono at 48 kHz: what plays into the sink\n"
    "                      passes the processor's live settings (the current mode),\n"
    "                      a tweeter and a woofer and the room, and comes out of the\n"
    "                      source with the microphone's noise; both are made the\n"
    "                      defaults where no other choice is saved\n"
    "  --room FILE.wav     the room's impulse response (WAV at 48 kHz, up to 3 s;\n"
    "                      the first channel) instead of a built-in room\n"
    "  --room-seed N       built-in room N (default 1; each N is another room)\n"
    "  --room-none         no room: the microphone hears the loudspeaker alone\n"
    "  --noise DBFS        the microphone's noise, RMS, -200..0 dBFS or \"off\"\n"
    "                      (default -70)\n"
    "  --true-response FILE  what a perfect measurement shows (processor, drivers,\n"
    "                      room; \"freq spl phase\" lines after \"*\" header lines,\n"
    "                      every 1.46 Hz from 20 Hz to 20 kHz), written before\n"
    "                      \"ready\" and replaced whenever the settings change\n"
    "\n"
    "  --help              this text\n"
    "  --version           the program's name and version\n"
    "\n"
    "Signals: SIGUSR1 unplugs, SIGUSR2 reports the mode (K, or the current one),\n"
    "SIGTERM and SIGINT remove the link and exit.\n"
    "Exit status: 0 after a signal to end, 1 when the pty or link cannot be made,\n"
    "the preset or the room cannot be read, there is no audio server for --audio\n"
    "or the true response cannot be written, 2 on bad usage.\n";

// Returns 2, the exit status for bad usage, after the message and the whole usage text on stderr.
int UsageError(const std::string& message) {
    std::fprintf(stderr, "velotune-sim: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// Decimal digits only, no sign or spaces; with at most 9 digits the value stays under
// 1,000,000,000, so it never overflows int. Example with max 255: "0012" gives 12, "256" and "-1"
// give nullopt, and so does an empty text.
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

// The parsed command line; -1 in holdAfter, reportAfter and vanishAfter means "not given" and is
// handed to the host as it is.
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
    bool audio = false;
    std::string room;
    std::optional<int> roomSeed;
    bool roomNone = false;
    std::optional<double> noise;
    std::string trueResponse;
};

// -200..0 dBFS, or "off" (nothing at all).
std::optional<double> ParseNoise(std::string_view text) {
    // "off" becomes -1000, below the -200 floor, so it can never be typed as a number.
    if (text == "off") return -1000.0;
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The empty check is needed because strtod on "" stops at the terminator and would pass as 0.
    // The negated range test also rejects NaN. Examples: "-70" gives -70, "-70dB" stops at 'd' and
    // fails, "5" is out of range.
    if (copy.empty() || *end != '\0' || !(value >= -200.0 && value <= 0.0)) return std::nullopt;
    return value;
}

// nullopt with the exit status in *status when the program must stop here.
std::optional<Arguments> Parse(int argc, char** argv, int* status) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Advances i past the value, so the loop does not read it again as an option; nullptr when
        // the option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        // Sets the status and returns std::nullopt, which converts to the empty
        // optional<Arguments> at each `return fail(...)`.
        auto fail = [&](const std::string& message) {
            *status = UsageError(message);
            return std::nullopt;
        };
        // --help and --version end parsing at once with status 0; any argument after them is never
        // looked at.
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
        // Flags take no value; the conditional chooses which bool to set, so a repeated flag is
        // harmless.
        if (arg == "--silent" || arg == "--instant" || arg == "--echo" || arg == "--audio" || arg == "--room-none") {
            (arg == "--silent"    ? a.silent
             : arg == "--instant" ? a.instant
             : arg == "--echo"    ? a.echo
             : arg == "--audio"   ? a.audio
                                  : a.roomNone) = true;
            continue;
        }
        const bool takesValue = arg == "--link" || arg == "--preset" || arg == "--report-mode" ||
                                arg == "--report-after" || arg == "--vanish-after" || arg == "--log" ||
                                arg == "--drop-upload" || arg == "--hold-after" || arg == "--room" ||
                                arg == "--room-seed" || arg == "--noise" || arg == "--true-response" ||
                                arg == "--damage-replies";
        // Checked before a value is taken, so an unknown option does not swallow the argument
        // after it.
        if (!takesValue) return fail("unknown argument " + std::string(arg));
        const char* v = value();
        if (!v) return fail(std::string(arg) + " needs a value");
        // A repeated option simply overwrites the earlier value.
        if (arg == "--link") {
            a.link = v;
        } else if (arg == "--preset") {
            a.preset = v;
        } else if (arg == "--log") {
            a.log = v;
        } else if (arg == "--room") {
            a.room = v;
        } else if (arg == "--true-response") {
            a.trueResponse = v;
        } else if (arg == "--room-seed") {
            a.roomSeed = ParseCount(v, 1'000'000);
            if (!a.roomSeed) return fail("--room-seed takes a number, 0..1000000");
        } else if (arg == "--noise") {
            a.noise = ParseNoise(v);
            if (!a.noise) return fail("--noise takes -200..0 dBFS or off");
        } else if (arg == "--damage-replies") {
            char* end = nullptr;
            a.damagePercent = std::strtod(v, &end);
            // end == v rejects an empty or non-numeric text; the percentage is kept as given and
            // becomes a share only when the options are filled in.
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
            // Only --report-after and --vanish-after reach here; both take milliseconds.
            const auto ms = ParseCount(v, 100'000'000);
            if (!ms) return fail(std::string(arg) + " takes milliseconds, 0..100000000");
            (arg == "--report-after" ? a.reportAfter : a.vanishAfter) = *ms;
        }
    }
    if (a.link.empty()) {
        *status = UsageError("--link PATH is required");
        return std::nullopt;
    }
    // The three room choices are summed as 0 or 1 each; two or more are refused, and none leaves
    // built-in room 1.
    if ((!a.room.empty()) + a.roomSeed.has_value() + a.roomNone > 1) {
        *status = UsageError("--room, --room-seed and --room-none are one choice");
        return std::nullopt;
    }
    // Room and noise only shape the speaker path, which is built only with --audio or
    // --true-response.
    if ((!a.room.empty() || a.roomSeed || a.roomNone || a.noise) && !a.audio && a.trueResponse.empty()) {
        *status = UsageError("the room and the noise need --audio or --true-response");
        return std::nullopt;
    }
    // --report-mode alone is valid and is then used only on SIGUSR2; --report-after without it is
    // refused.
    if (a.reportAfter >= 0 && !a.reportMode) {
        *status = UsageError("--report-after needs --report-mode");
        return std::nullopt;
    }
    return a;
}

// One line per frame: microseconds of frame.receivedAt since the steady clock's epoch, then each
// byte as two hex digits. The flush after every frame lets a process reading the file see the
// frame at once.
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
    // Parse leaves 0 here for --help and --version, 2 for bad usage.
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
    // The mode goes into the host options only with a delay; otherwise it stays in args for
    // SIGUSR2.
    if (args->reportAfter >= 0) {
        options.reportModeAfterMs = args->reportAfter;
        options.reportMode = *args->reportMode;
    }
    if (!args->preset.empty()) {
        const auto preset = velotune::ReadPresetFile(args->preset);
        if (preset.status != velotune::PresetReadStatus::Ok) {
            // A file that cannot be opened reports the system's reason; any other failed read gets
            // one fixed message.
            const std::string why = preset.status == velotune::PresetReadStatus::CannotOpen
                                        ? std::string("cannot open: ") + std::strerror(preset.error)
                                        : "not a preset file (bad signature or shorter than 1941 bytes)";
            std::fprintf(stderr, "velotune-sim: %s: %s\n", args->preset.c_str(), why.c_str());
            return 1;
        }
        // The preset's four modes replace the host's default ones.
        options.modes = preset.modes;
    }
    // The room is read before anything starts, so that a bad file changes nothing.
    std::optional<velotune::simaudio::SpeakerOptions> speaker;
    // The true response alone also gets a speaker path with room and noise, but never joins the
    // audio server.
    if (args->audio || !args->trueResponse.empty()) {
        speaker.emplace();
        if (!args->room.empty()) {
            velotune::simaudio::RoomRead room = velotune::simaudio::ReadRoomFile(args->room);
            if (!room.error.empty()) {
                std::fprintf(stderr, "velotune-sim: %s\n", room.error.c_str());
                return 1;
            }
            speaker->room = std::move(room.room);
        } else if (args->roomNone) {
            speaker->room = velotune::simaudio::SingleImpulseRoom();
        } else {
            // With no room choice the seed defaults to 1.
            speaker->room = velotune::simaudio::BuiltInRoom(static_cast<std::uint32_t>(args->roomSeed.value_or(1)));
        }
        // Without --noise the noise stays at whatever SpeakerOptions holds by default.
        if (args->noise) speaker->noiseDbfs = *args->noise;
    }

    std::FILE* log = nullptr;
    if (!args->log.empty()) {
        // "w" truncates an existing log. Opening it before the host starts means no frame is
        // received without a log.
        log = std::fopen(args->log.c_str(), "w");
        if (!log) {
            std::fprintf(stderr, "velotune-sim: %s: %s\n", args->log.c_str(), std::strerror(errno));
            return 1;
        }
    }
    // The loudspeaker follows the settings from the first frame that changes
    // one; it exists only once the host runs, so the host's thread reaches
    // it through this guarded pointer.
    struct Follower {
        std::mutex mutex;
        velotune::simaudio::LiveSettings* live = nullptr;
    };
    // Shared so that the callback's copy, held by the host, and main use one Follower. live is set
    // only after LiveSettings started and cleared before it is destroyed, both under the mutex, so
    // the callback never notifies a missing object.
    auto follower = std::make_shared<Follower>();
    // Runs on the host's thread for each received frame: the log line first, then the loudspeaker
    // is told the settings may have changed.
    options.onFrame = [log, follower](const velotune::sim::ReceivedFrame& frame) {
        if (log) LogFrame(log, frame);
        std::lock_guard lock(follower->mutex);
        if (follower->live) follower->live->notify();
    };

    // Signals are taken by sigwait below; block them before any thread starts
    // so that none of them lands on the host's thread or the audio threads.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
    // Threads inherit the signal mask, so blocking here, before host.start, keeps these signals
    // pending for sigwait alone.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // With SIGPIPE ignored, a write to a closed peer fails with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    int exitStatus = 0;
    {
        velotune::sim::ProcessorHost host(options);
        std::unique_ptr<velotune::simaudio::SpeakerPath> path;
        std::unique_ptr<velotune::simaudio::LiveSettings> live;
        std::unique_ptr<velotune::simaudio::SpeakerNodes> nodes;
        std::string error;
        // The host starts first because the speaker reads its modes and current mode.
        bool started = host.start(&error);
        if (started && speaker) {
            // Called again whenever needed, so each call reads the mode current at that moment and
            // its cells.
            auto liveSettings = [&host] {
                const int mode = host.currentMode();
                return velotune::simaudio::LiveSettingsSource{host.modes()[static_cast<std::size_t>(mode)], mode};
            };
            // The path starts from the cells of the mode current at start.
            path = std::make_unique<velotune::simaudio::SpeakerPath>(std::move(*speaker), liveSettings().cells);
            live = std::make_unique<velotune::simaudio::LiveSettings>(*path, liveSettings, args->trueResponse);
            started = live->start(&error);
            if (started) {
                std::lock_guard lock(follower->mutex);
                // The frame callback reaches the loudspeaker only from here on.
                follower->live = live.get();
            }
        }
        // Only --audio creates the sink and source; --true-response alone stops at LiveSettings.
        if (started && args->audio) {
            nodes = std::make_unique<velotune::simaudio::SpeakerNodes>(*path);
            started = nodes->start(&error);
        }
        // On a failed start the error is printed and the status is 1, but the stop steps below
        // still run.
        if (!started) {
            std::fprintf(stderr, "velotune-sim: %s\n", error.c_str());
            exitStatus = 1;
        } else {
            // "ready" is printed only once everything has started; the flush makes it visible at
            // once when stdout is a pipe.
            std::printf("ready %s\n", host.linkPath().c_str());
            if (nodes) std::printf("audio: sink velotune-loudspeaker, source velotune-microphone\n");
            std::fflush(stdout);
            for (;;) {
                int s = 0;
                // A failed sigwait is retried rather than ending the program.
                if (sigwait(&signals, &s) != 0) continue;
                if (s == SIGUSR1) {
                    host.vanish();
                } else if (s == SIGUSR2) {
                    // Without --report-mode the mode reported is the one current at that moment.
                    host.reportMode(args->reportMode.value_or(host.currentMode()));
                } else {
                    // SIGTERM, SIGINT and SIGHUP all end the loop.
                    break;
                }
            }
        }
        // The graph is left first, then the follower stops, then the host.
        if (nodes) nodes->stop();
        {
            std::lock_guard lock(follower->mutex);
            // Clearing under the mutex waits for any notify that is running, so live.reset below
            // cannot destroy the object in the middle of a call.
            follower->live = nullptr;
        }
        live.reset();
    }  // the host stops and removes its link here, before the log closes
    // Closed only after the host has been destroyed, so the frame callback can no longer write to
    // the log.
    if (log) std::fclose(log);
    return exitStatus;
}
