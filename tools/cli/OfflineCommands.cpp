// Commands that need no processor: preset files and filter responses.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "Commands.h"
#include "graph/math/ChannelResponse.h"
#include "model/CellNames.h"
#include "model/ParameterStore.h"
#include "model/PresetFile.h"
#include "model/ValueTables.h"

namespace velotune::cli {
namespace {

constexpr std::array<const char*, kModeCount> kModeNames{"Mode1(Music)", "Mode2(Club)", "Mode3(Live)",
                                                         "Mode4(Speech)"};

// The shortest decimal that reads back to the same float.
std::string Shortest(float value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string Fixed(double value, int decimals) {
    std::array<char, 400> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

std::optional<ModeBankValues> Load(const std::string& path, int& status) {
    const PresetReadResult r = ReadPresetFile(path);
    switch (r.status) {
        case PresetReadStatus::Ok: return r.modes;
        case PresetReadStatus::CannotOpen: status = Fail("cannot open " + path); break;
        case PresetReadStatus::BadFile:
            status = Fail(path + " is not a preset file (wrong signature or shorter than " +
                          std::to_string(kPresetFileSize) + " bytes)");
            break;
    }
    return std::nullopt;
}

int RunDefaults(std::span<const std::string> args) {
    if (args.size() != 1) return UsageError("defaults takes one file name");
    if (!WritePresetFile(args[0], FactoryModeBank())) return Fail("cannot write " + args[0]);
    return kExitOk;
}

// Writes the whole output; a full disk or a closed pipe is a failure.
int Emit(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) return Fail("cannot write the output");
    return kExitOk;
}

std::string Padded(std::string text, std::size_t width, bool right) {
    if (text.size() < width) text.insert(right ? text.begin() : text.end(), width - text.size(), ' ');
    return text;
}

std::string Table(const ModeBankValues& modes) {
    std::string out = Padded("cell", 4, true) + "  " + Padded("setting", 36, false) + " " + Padded("unit", 4, false);
    for (const char* name : kModeNames) out += " " + Padded(name, 14, true);
    out += "\n";
    for (int n = 0; n < kCellCount; ++n) {
        const CellDescription& d = DescribeCell(n);
        out += Padded(std::to_string(n), 4, true) + "  " + Padded(d.name, 36, false) + " " +
               Padded(std::string(d.unit), 4, false);
        for (int k = 0; k < kModeCount; ++k) {
            out += " " + Padded(Shortest(modes[static_cast<std::size_t>(k)][static_cast<std::size_t>(n)]), 14, true);
        }
        out += "\n";
    }
    return out;
}

std::string Json(const ModeBankValues& modes) {
    std::string out = "{\"modes\": [";
    for (int k = 0; k < kModeCount; ++k) {
        out += k == 0 ? "[" : ", [";
        for (int n = 0; n < kCellCount; ++n) {
            const float v = modes[static_cast<std::size_t>(k)][static_cast<std::size_t>(n)];
            if (n > 0) out += ", ";
            out += std::isfinite(v) ? Shortest(v) : "null";
        }
        out += "]";
    }
    out += "]}\n";
    return out;
}

int RunShow(std::span<const std::string> args) {
    std::optional<std::string> path;
    bool json = false;
    for (const std::string& a : args) {
        if (a == "--json") {
            json = true;
        } else if (a.starts_with("--") || path) {
            return UsageError("unexpected argument '" + a + "'");
        } else {
            path = a;
        }
    }
    if (!path) return UsageError("show needs a preset file");
    int status = kExitOk;
    const auto modes = Load(*path, status);
    if (!modes) return status;
    return Emit(json ? Json(*modes) : Table(*modes));
}

int RunResponse(std::span<const std::string> args) {
    std::optional<std::string> path, mode, channel;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--mode" || a == "--channel") {
            if (i + 1 >= args.size()) return UsageError(a + " needs a value");
            (a == "--mode" ? mode : channel) = args[++i];
        } else if (a.starts_with("--") || path) {
            return UsageError("unexpected argument '" + a + "'");
        } else {
            path = a;
        }
    }
    if (!path || !mode || !channel) return UsageError("response needs FILE.vtp, --mode and --channel");
    if (mode->size() != 1 || (*mode)[0] < '1' || (*mode)[0] > '4') {
        return UsageError("--mode must be 1, 2, 3 or 4");
    }
    ChannelId id = ChannelId::Input;
    if (*channel == "input") {
        id = ChannelId::Input;
    } else if (*channel == "treble") {
        id = ChannelId::TrebleOutput;
    } else if (*channel == "bass") {
        id = ChannelId::BassOutput;
    } else {
        return UsageError("--channel must be input, treble or bass");
    }
    int status = kExitOk;
    const auto modes = Load(*path, status);
    if (!modes) return status;

    static ChannelResponse response;
    ComputeChannelResponse((*modes)[static_cast<std::size_t>((*mode)[0] - '1')], id, response);

    std::string out = "index,frequency";
    for (int b = 1; b <= kBandCount; ++b) out += ",band" + std::to_string(b);
    if (response.hasHighPass) out += ",highpass";
    if (response.hasLowPass) out += ",lowpass";
    out += ",total\n";
    constexpr int kDecimals = 9;
    for (std::size_t i = 0; i < kGridSize; ++i) {
        out += std::to_string(i) + "," + Shortest(FrequencyTable[i]);
        for (const ResponseRow& row : response.bands) out += "," + Fixed(row[i], kDecimals);
        if (response.hasHighPass) out += "," + Fixed(response.highPass[i], kDecimals);
        if (response.hasLowPass) out += "," + Fixed(response.lowPass[i], kDecimals);
        out += "," + Fixed(response.total[i], kDecimals) + "\n";
    }
    return Emit(out);
}

constexpr std::array<Command, 3> kOffline{{
    {"defaults", "defaults OUT.vtp", "write the four factory modes as a preset file", RunDefaults},
    {"show", "show FILE.vtp [--json]", "list the four modes of a preset file, cell by cell", RunShow},
    {"response", "response FILE.vtp --mode 1..4 --channel input|treble|bass",
     "the channel's graph levels in dB at the 420 grid frequencies, as CSV", RunResponse},
}};

}  // namespace

std::span<const Command> OfflineCommands() { return kOffline; }

}  // namespace velotune::cli
