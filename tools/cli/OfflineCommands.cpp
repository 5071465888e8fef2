// Commands that need no processor: preset files and filter responses.

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "ChannelArgs.h"
#include "Commands.h"
#include "ResponsePicture.h"
#include "graph/math/ChannelResponse.h"
#include "graph/math/ResponseCsv.h"
#include "model/CellNames.h"
#include "model/ParameterStore.h"
#include "model/PresetFile.h"
#include "model/ValueTables.h"

namespace velotune::cli {
namespace {

// The shortest decimal that reads back to the same float.
std::string Shortest(float value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

int RunDefaults(std::span<const std::string> args) {
    if (args.size() != 1) return UsageError("defaults takes one file name");
    if (!WritePresetFile(args[0], FactoryModeBank())) return FailFile("cannot write", args[0], errno);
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
    const auto modes = LoadPreset(*path, status);
    if (!modes) return status;
    return Emit(json ? Json(*modes) : Table(*modes));
}

int RunResponse(std::span<const std::string> args) {
    static constexpr const char* kPositional[] = {"FILE.vtp"};
    static constexpr const char* kOptions[] = {"--png"};
    int status = kExitOk;
    const std::optional<ChannelArgs> parsed = ParseChannelArgs(args, kPositional, kOptions, "response", status);
    if (!parsed) return status;
    const auto modes = LoadPreset(parsed->positional[0], status);
    if (!modes) return status;
    const CellValues& cells = (*modes)[static_cast<std::size_t>(parsed->mode)];
    if (const std::string* png = parsed->option("--png")) {
        std::string error;
        if (!WriteResponsePng(cells, parsed->channel, *png, error)) return Fail(error);
        return kExitOk;
    }
    static ResponseTable response;
    graph::ComputeChannelResponse(cells, parsed->channel, response);
    return Emit(ResponseCsv(response));
}

constexpr std::array<Command, 3> kOffline{{
    {"defaults", "defaults OUT.vtp", "write the four factory modes as a preset file", RunDefaults},
    {"show", "show FILE.vtp [--json]", "list the four modes of a preset file, cell by cell", RunShow},
    {"response", "response FILE.vtp --mode 1..4 --channel input|treble|bass [--png OUT.png]",
     "the channel's graph levels in dB at the 420 grid frequencies, as CSV; --png: the graph's picture",
     RunResponse},
}};

}  // namespace

std::span<const Command> OfflineCommands() { return kOffline; }

}  // namespace velotune::cli
