// Measuring through the sound card: the audio devices, and a measurement
// written as a text export (and its impulse response as a WAV).
//
// A measurement plays and records only; it does not talk to the processor.
// Progress goes to stderr while stderr is a terminal; a refused take exits 1
// and writes no file.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "Commands.h"
#include "ProgressLine.h"
#include "audio/AudioDevices.h"
#include "audio/PortAudioDuplex.h"
#include "measure/MeasureRun.h"
#include "measure/MeasurementExport.h"
#include "model/ValueFormat.h"

namespace velotune::cli {
namespace {

// Takes no arguments. It fails when listing fails or finds no device; otherwise it prints one line
// per device, like "\"NAME\" API: 2 in, 2 out, 48000 Hz", with the default rate rounded to whole
// hertz.
int RunAudioDevices(std::span<const std::string> args) {
    if (!args.empty()) return UsageError("unexpected argument '" + args[0] + "'");
    const audio::DeviceList list = audio::ListAudioDevices();
    if (!list.error.empty()) return Fail(list.error);
    if (list.devices.empty())
        return Fail("no audio devices found: is an audio server (PipeWire, PulseAudio) running?");
    std::string text;
    for (const audio::AudioDevice& d : list.devices) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.0f Hz", d.defaultRate);
        text += "\"" + d.name + "\" " + d.hostApi + ": " + std::to_string(d.inputChannels) + " in, " +
                std::to_string(d.outputChannels) + " out, " + rate + "\n";
    }
    return Emit(text);
}

// The file `path` can be written: its folder exists and takes files, and it
// is no folder itself. Checked before the take, so that a take is never
// thrown away for a path that cannot hold it.
bool CanWrite(const std::string& path, std::string& why) {
    // The folder is the part before the last slash: "out.txt" gives ".", "/out.txt" gives "/", and
    // "a/b/out.txt" gives "a/b".
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    // An existing directory at the path is refused. A path that does not exist yet passes this
    // step, because only its folder has to exist.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        why = "cannot write " + path + ": Is a directory";
        return false;
    }
    // Creating a file needs both write and search permission on the folder. If access fails, errno
    // holds the reason.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The parsed measure command: the request for the audio run, plus the two output paths.
struct MeasureArgs {
    measure::MeasureRequest request;
    std::string text;  // -o
    std::string ir;    // --ir, may be empty
};

// Every option except --loopback takes the next argument as its value. A repeated option keeps its
// last value, because the map entry is overwritten. --output, --input and -o are required.
std::optional<MeasureArgs> ParseMeasureArgs(std::span<const std::string> args, int& status) {
    static constexpr const char* kValueOptions[] = {"--output",   "--input",       "--sweep",  "--level",
                                                    "--averages", "--gate",        "--window", "--smoothing",
                                                    "--rate",     "--calibration", "-o",       "--ir"};
    const auto usage = [&status](const std::string& message) {
        status = UsageError(message);
        return std::nullopt;
    };
    std::map<std::string, std::string> given;
    bool loopback = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--loopback") {
            loopback = true;
            continue;
        }
        bool known = false;
        // Compares against every known option; an unknown word ends parsing with a usage error.
        for (const char* o : kValueOptions) known = known || a == o;
        if (!known) return usage("unexpected argument '" + a + "'");
        // An option given last with no value after it is a usage error, not an out-of-range read.
        if (i + 1 >= args.size()) return usage(a + " needs a value");
        given[a] = args[++i];
    }
    if (!given.contains("--output") || !given.contains("--input") || !given.contains("-o"))
        return usage("measure needs --output DEVICE, --input DEVICE and -o OUT.txt");
    MeasureArgs out;
    out.request.outputDevice = given["--output"];
    out.request.inputDevice = given["--input"];
    out.text = given["-o"];
    if (given.contains("--ir")) out.ir = given["--ir"];
    measure::MeasureSettings& s = out.request.settings;
    // Two averages unless --averages says otherwise; this replaces whatever default the settings
    // carry.
    s.averages = 2;
    s.loopbackReference = loopback;
    // A number for each option given; the settings say what range it has.
    const auto number = [&given](const char* name, double& into) {
        if (!given.contains(name)) return true;
        const std::optional<float> v = ParseNumber(given[name]);
        if (!v) return false;
        into = *v;
        return true;
    };
    // These start from the current settings. `gate` starts at -1 but is used only when --gate was
    // given.
    double averages = s.averages, rate = s.sampleRate, smoothing = s.smoothingFraction, gate = -1;
    double calibration = 0;
    if (!number("--sweep", s.sweepSeconds) || !number("--level", s.levelDbfs) ||
        !number("--averages", averages) || !number("--rate", rate) || !number("--smoothing", smoothing) ||
        !number("--window", s.windowMs) || !number("--gate", gate) || !number("--calibration", calibration))
        return usage("the measure options take numbers");
    // Checked on the doubles before casting, so "--averages 2.5" is refused instead of being cut
    // down to 2.
    if (averages != std::floor(averages) || rate != std::floor(rate) || smoothing != std::floor(smoothing))
        return usage("--averages, --rate and --smoothing take whole numbers");
    s.averages = static_cast<int>(averages);
    s.sampleRate = static_cast<int>(rate);
    s.smoothingFraction = static_cast<int>(smoothing);
    // --gate switches the window kind and reuses windowMs as the gate length; giving it together
    // with --window is refused.
    if (given.contains("--gate")) {
        if (given.contains("--window")) return usage("--gate and --window: give one of them");
        s.window = measure::WindowKind::Gate;
        s.windowMs = gate;
    }
    if (given.contains("--calibration")) {
        s.calibrated = true;
        s.calibrationDb = calibration;
    }
    // Range checks, such as averages 1-8, are left to SettingsProblem, and its text becomes the
    // usage error.
    if (std::string problem = measure::SettingsProblem(s); !problem.empty()) return usage(problem);
    return out;
}

// Builds two lines. The first gives the point count, each take's delay in ms to two decimals, and
// the input peak. The second gives the low-SNR points. For example, low points at 25, 30 and 18000
// Hz give "at 3 points between 25 and 18000 Hz". Points between the first and last low ones are
// not necessarily low.
std::string Summary(const measure::Measurement& m, const std::string& path) {
    std::string line = path + ": " + std::to_string(m.fine.size()) + " points, 20-20000 Hz, delay";
    char text[160];
    for (const double d : m.takeDelaysMs) {
        std::snprintf(text, sizeof text, " %.2f", d);
        line += text;
    }
    std::snprintf(text, sizeof text, " ms, input peak %.1f dBFS\n", m.inputPeakDbfs);
    line += text;
    std::size_t low = 0;
    double from = 0, to = 0;
    for (const measure::MeasuredPoint& p : m.fine) {
        if (!p.lowSnr()) continue;
        if (low++ == 0) from = p.hz;
        to = p.hz;
    }
    if (low == 0) return line + "signal-to-noise ratio 20 dB or more everywhere\n";
    std::snprintf(text, sizeof text, "below 20 dB signal-to-noise at %zu points between %.0f and %.0f Hz\n",
                  low, from, to);
    return line + text;
}

// Both output paths are checked before the take, so a long sweep is not wasted on an unwritable
// path. The IR is written before the text.
int RunMeasure(std::span<const std::string> args) {
    int status = kExitOk;
    const std::optional<MeasureArgs> parsed = ParseMeasureArgs(args, status);
    if (!parsed) return status;
    std::string why;
    if (!CanWrite(parsed->text, why) || (!parsed->ir.empty() && !CanWrite(parsed->ir, why))) return Fail(why);

    audio::PortAudioDuplex audio;
    ProgressLine bar("Measure");
    const measure::MeasureOutcome outcome = measure::Measure(
        audio, parsed->request, std::stop_token{}, [&bar](const measure::MeasureProgress& p) {
            // The progress fraction is shown as a whole percent out of 100.
            bar.show(0, static_cast<int>(p.fraction * 100.0), 100);
        });
    bar.finish();
    // No measurement and no refusal text means the run was cancelled.
    if (!outcome.measurement)
        return Fail(outcome.refusal.empty() ? "the measurement was cancelled" : outcome.refusal);
    const measure::Measurement& m = *outcome.measurement;
    std::string error;
    if (!parsed->ir.empty() && !measure::WriteImpulseWav(parsed->ir, m, error)) return Fail(error);
    if (!measure::WriteMeasurementText(parsed->text, m, error)) {
        // If the text fails, the WAV that was already written is removed, so a failed run leaves
        // neither file.
        if (!parsed->ir.empty()) ::unlink(parsed->ir.c_str());
        return Fail(error);
    }
    // The summary goes to stdout; its status is the command's exit status.
    return Emit(Summary(m, parsed->text));
}

// The measurement commands with their usage lines and help texts.
constexpr std::array<Command, 2> kMeasure{{
    {"audio-devices", "audio-devices",
     "list the machine's audio devices with their input and output channels and default rate; \"default\" "
     "reaches the audio server's default sink and source",
     RunAudioDevices},
    {"measure",
     "measure --output DEVICE --input DEVICE [--sweep 5] [--level -12] [--averages 2] [--gate MS | --window "
     "500] "
     "[--smoothing 6] [--rate 48000] [--loopback] [--calibration DB] -o OUT.txt [--ir OUT.wav]",
     "measure through the sound card: a 20 Hz-20 kHz sweep (--sweep seconds, --level dBFS, --averages 1-8) "
     "played on --output and recorded on --input (\"default\": the audio server's); writes the response as "
     "text (Freq(Hz) SPL(dB) Phase(degrees), which fit-eq reads) and with --ir the impulse response as a "
     "32-bit float WAV; a refused take exits 1 and writes nothing",
     RunMeasure},
}};

}  // namespace

// Returns a view of the constant table, which outlives every caller.
std::span<const Command> MeasureCommands() { return kMeasure; }

}  // namespace velotune::cli
