// Tuning a channel by measurement: the processor's bands fitted to what the
// microphone hears, written live, and measured again.
//
// The run connects to the one --port, reads the processor's four modes
// (Upload) and has it play the mode tuned (Recall), so that the bands fitted
// are known to be what plays. The new bands go to that mode live, through
// the change sender, as an edit in the window does; with --save-to the
// tuned working set is also saved into a mode and the four modes are sent
// back (Download), which is how a stored mode changes on the processor.

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "ChannelArgs.h"
#include "Commands.h"
#include "MeasurementArgs.h"
#include "PortArgs.h"
#include "ProgressLine.h"
#include "ResponsePicture.h"
#include "audio/PortAudioDuplex.h"
#include "sequences/UploadSequence.h"
#include "model/CellNames.h"
#include "model/ValueFormat.h"
#include "tune/TuneLoop.h"

namespace velotune::cli {
namespace {

// The tune command line after parsing and checking, ready for RunTune.
struct TuneArgs {
    tune::TuneRequest request;
    // Without --range, RunTune replaces the fit range with a default taken from the recalled
    // mode's values.
    bool rangeGiven = false;
    std::string port;
    int mode = 0;               // the mode tuned, bank index
    std::optional<int> saveTo;  // bank index
    std::string plot;           // --plot OUT.png, may be empty
};

// Maps "1".."4" to bank index 0..3, so "2" gives 1; "0", "5", "12" and "" give nullopt.
std::optional<int> ModeNumber(const std::string& text) {
    if (text.size() != 1 || text[0] < '1' || text[0] > '4') return std::nullopt;
    return text[0] - '1';
}

std::optional<TuneArgs> ParseTuneArgs(std::span<const std::string> args, int& status) {
    // The options tune accepts beyond --mode and --channel, handed to ParseChannelArgs.
    static constexpr const char* kOptions[] = {"--port",  "--output",    "--input",  "--target",
                                               "--range", "--max-boost", "--passes", "--save-to",
                                               "--sweep", "--level",     "--plot"};
    // Sets a usage status and yields nullopt, so each check can simply return usage(...).
    const auto usage = [&status](const std::string& message) {
        status = UsageError(message);
        return std::nullopt;
    };
    // --mode and --channel as the channel commands take them.
    std::vector<std::string> channelArgs;
    bool haveMode = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        channelArgs.push_back(args[i]);
        haveMode = haveMode || args[i] == "--mode";
    }
    // Appending "--mode 1" means ParseChannelArgs always sees a mode; mode 1 is bank index 0.
    if (!haveMode) channelArgs.insert(channelArgs.end(), {"--mode", "1"});
    std::optional<ChannelArgs> parsed = ParseChannelArgs(channelArgs, {}, kOptions, "tune", status);
    if (!parsed) return std::nullopt;
    // Any one of the three missing gives the same message naming all of them.
    for (const char* needed : {"--port", "--output", "--input"}) {
        if (!parsed->option(needed))
            return usage("tune needs --port COMn, --output DEVICE, --input DEVICE and --channel");
    }
    TuneArgs out;
    out.port = *parsed->option("--port");
    out.mode = parsed->mode;
    tune::TuneRequest& r = out.request;
    r.channel = parsed->channel;
    r.measure.outputDevice = *parsed->option("--output");
    r.measure.inputDevice = *parsed->option("--input");
    r.measure.settings = tune::DefaultTakeSettings();
    // The 5 s default is set before --sweep is read, so a given --sweep still wins.
    r.measure.settings.sweepSeconds = 5.0;
    // An absent option returns true and leaves the default; a present one must parse as a number,
    // or the result is false.
    const auto number = [&parsed](const char* name, double& into) {
        const std::string* text = parsed->option(name);
        if (!text) return true;
        const std::optional<float> v = ParseNumber(*text);
        if (v) into = *v;
        return v.has_value();
    };
    double passes = 1;
    if (!number("--sweep", r.measure.settings.sweepSeconds) ||
        !number("--level", r.measure.settings.levelDbfs) || !number("--passes", passes))
        return usage("--sweep, --level and --passes take numbers");
    // A fractional count is caught by comparing it with its truncation, so 1.5 becomes 1, differs,
    // and is refused.
    if (passes != static_cast<int>(passes)) return usage("the passes must be 1 to 3");
    r.passes = static_cast<int>(passes);
    // FitOptions sets the status itself when it fails.
    std::optional<fit::MeasurementFitOptions> options = FitOptions(*parsed, status);
    if (!options) return std::nullopt;
    r.fit = std::move(*options);
    out.rangeGiven = parsed->option("--range") != nullptr;
    if (const std::string* plot = parsed->option("--plot")) out.plot = *plot;
    if (const std::string* save = parsed->option("--save-to")) {
        out.saveTo = ModeNumber(*save);
        if (!out.saveTo) return usage("--save-to must be 1, 2, 3 or 4");
    }
    // An empty problem text means the request is acceptable.
    if (std::string problem = tune::RequestProblem(r); !problem.empty()) return usage(problem);
    return out;
}

// The run's bands as BandLine says them.
std::string BandLines(const tune::TuneOutcome& outcome, ChannelId channel) {
    std::string text;
    // Reads the last pass, so it needs at least one pass; RunTune calls this only after a tuned
    // outcome.
    const fit::FitResult& fitted = outcome.passes.back().fit.fit;
    for (int b = 0; b < kBandCount; ++b) {
        text += fit::BandLine(fitted.bands[static_cast<std::size_t>(b)], b, channel) + "\n";
    }
    return text;
}

int RunTune(std::span<const std::string> args) {
    int status = kExitOk;
    std::optional<TuneArgs> parsed = ParseTuneArgs(args, status);
    if (!parsed) return status;
    // A single --port means onlyPort() is that port's number.
    auto ports = MakePorts({parsed->port}, &status);
    if (!ports) return status;

    ParameterStore store;
    engine::Link link(store, ports->system);
    // ConnectOrExplain prints its own failure line, so only the exit code is returned here.
    if (!ConnectOrExplain(link, ports->system, ports->onlyPort())) return kExitFailure;
    {
        ProgressLine bar("Upload");
        const sequences::UploadOutcome upload =
            sequences::RunUploadSequence(link, [&bar](int n) { bar.show(0, n, engine::Link::kUploadSettingCount); });
        // Finishing before Fail ends the progress line first, so the error message starts on a
        // line of its own.
        bar.finish();
        if (!upload.complete()) {
            // Every return after a successful connect disconnects first.
            link.disconnect();
            return Fail("cannot read the processor's modes: " + sequences::DescribeUploadOutcome(upload) +
                        "; nothing changed");
        }
    }
    // The processor plays the mode tuned, and the working set is that mode.
    store.recallMode(parsed->mode);
    // No band has been written yet at this point, which is why each failure says nothing changed.
    switch (link.writeModeRecall(parsed->mode)) {
    case engine::Delivery::Confirmed: break;
    case engine::Delivery::NotWritten:
        link.disconnect();
        return Fail("the recall frame could not be written; nothing changed");
    case engine::Delivery::Unconfirmed:
        link.disconnect();
        return Fail("Recall not confirmed: the processor did not answer after the recall frame; nothing changed");
    }
    tune::TuneRequest& request = parsed->request;
    // Computed after recallMode, so the default range follows the tuned mode's own settings.
    if (!parsed->rangeGiven) request.fit.range = tune::DefaultRange(store.working.values(), request.channel);

    audio::PortAudioDuplex audio;
    tune::StoreHost host(store, link);
    tune::TuneOutcome outcome;
    {
        // Decided once: progress goes only to a terminal, overwritten in place, and closed with
        // one newline afterwards.
        const bool chatty = StderrIsTerminal();
        tune::TuneOptions options;
        options.takeBackWhenWorse = true;  // no Undo here
        // A default stop_token can never be signalled, so the run always goes to its end.
        outcome = tune::RunTune(
            host, audio, request, std::stop_token{},
            [chatty](const tune::TuneProgress& p) {
                if (chatty)
                    std::fprintf(stderr, "\r%-40s %3d%%", tune::StageText(p).c_str(),
                                 static_cast<int>(p.fraction * 100));
            },
            options);
        if (chatty) std::fputs("\n", stderr);
    }
    if (!outcome.tuned) {
        link.disconnect();
        return Fail(outcome.message);
    }
    std::string text =
        BandLines(outcome, request.channel) + outcome.line + " (" + fit::RangeText(outcome.range) + ")\n";
    // A worse result still prints the bands but fails the exit with the outcome's message, and it
    // also blocks --save-to.
    bool ok = !outcome.worse;
    std::string failure = outcome.worse ? outcome.message : std::string();
    if (!parsed->plot.empty()) {
        const tune::TunePass& last = outcome.passes.back();
        // Before and target come from the first take, while predicted and after come from the last
        // pass.
        const TunedPlot plot{outcome.beforeError->curves.measuredDb, outcome.beforeError->curves.targetDb,
                             last.fit.predictedDb, last.afterError.curves.measuredDb, outcome.line};
        std::string error;
        // Gives for example "tuned on COM3, " followed by the mode's name from kModeNames.
        const std::string title = "tuned on " + ComName(ports->onlyPort()) + ", " +
                                  kModeNames[static_cast<std::size_t>(parsed->mode)];
        // A failed plot also clears ok, so the tuned bands are not saved.
        if (!WriteTunedPlot(store.working.values(), request.channel, title, plot, parsed->plot, error)) {
            ok = false;
            failure = error;
        }
    }
    if (ok && parsed->saveTo) {
        // The tuned working set goes into the bank first, so the download sends all four modes
        // with the new one included.
        store.saveWorkingToMode(*parsed->saveTo);
        ProgressLine bar("Download");
        const engine::DownloadReport r =
            link.download([&bar](int done, int total) { bar.show(0, done, total); });
        bar.finish();
        if (r.complete()) {
            // The bank index is shown as a mode number, so bank 2 prints "Mode3".
            text += "saved to Mode" + std::to_string(*parsed->saveTo + 1) + " on the processor\n";
        } else {
            ok = false;
            failure = "tuned, but not saved: " + engine::DescribeDownloadReport(r);
        }
    }
    // The link is closed before any output, so the printed text follows the end of the session.
    link.disconnect();
    // A failed write of the result text outweighs every other outcome.
    if (Emit(text) != kExitOk) return kExitFailure;
    // Fail prints the reason and returns the failure status.
    return ok ? kExitOk : Fail(failure);
}

// One row holds the name, synopsis, help summary and entry point; main finds the row by its name.
constexpr Command kTune[] = {
    {"tune",
     "tune --port COMn|URL --output DEVICE --input DEVICE --channel input|treble|bass [--mode 1..4] "
     "[--target flat|tilt:DB_PER_OCTAVE|FILE] [--range 40-16000] [--max-boost 6] [--passes 1-3] [--sweep 5] "
     "[--level -18] [--save-to 1..4] [--plot OUT.png]",
     "tune a channel's bands by measurement: reads the processor's modes (Upload), has it play --mode "
     "(default 1), "
     "measures, fits the bands with those set now taken into account, sends them live and measures again; "
     "prints "
     "the bands and \"before: ...; after: ...; after vs predicted: ...\" over the range (an output's range "
     "lies "
     "inside its crossovers unless --range is given; the other output is muted for the takes). The stored "
     "modes "
     "change only with --save-to N: the tuned working set saved into mode N and the four modes sent back "
     "(Download). Exit 0 only when the after-take is not worse than before by more than 0.5 dB RMS; a worse "
     "one "
     "puts the old bands back. --plot draws before, predicted and after over the target",
     RunTune},
};

}  // namespace

std::span<const Command> TuneCommands() { return kTune; }

}  // namespace velotune::cli
