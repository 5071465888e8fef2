// Equaliser files: putting one onto a channel of a preset file, and writing
// a channel's bands as one.

#include <array>
#include <cerrno>
#include <cstdio>

#include "ChannelArgs.h"
#include "Commands.h"
#include "eq/EqExport.h"
#include "eq/EqFile.h"
#include "eq/EqImport.h"
#include "eq/PrintableText.h"
#include "fit/FitImport.h"
#include "model/AtomicFile.h"
#include "model/PresetFile.h"

namespace velotune::cli {
namespace {

// The names after "Channel:", for a message: "L, R".
std::string SectionNames(const eq::EqText& eq) {
    // Joins the section names with ", ", each passed through PrintableText before it goes into a
    // message.
    std::string names;
    for (const eq::EqSection& s : eq.sections) names += (names.empty() ? "" : ", ") + eq::PrintableText(s.name, 40);
    return names;
}

// The section --section names, or the first; nullopt after one line on
// stderr when the file has no section of that name.
std::optional<int> ChosenSection(const eq::EqText& eq, const std::string* name, const std::string& path,
                                 int& status) {
    // Without --section the first section, index 0, is chosen even when the file has no sections.
    // What happens then is left to ImportEq.
    if (name == nullptr) return 0;
    if (const std::optional<int> found = eq::FindSection(eq, *name)) return found;
    // With no sections at all the message says so; otherwise it lists the names that are there so
    // the user can pick one.
    status = Fail(eq.sections.empty()
                      ? path + " has no Channel: sections"
                      : "no section '" + eq::PrintableText(*name, 40) + "' in " + path + " (" + SectionNames(eq) + ")");
    return std::nullopt;
}

// Parses the arguments, loads the preset, reads and parses the EQ text, and picks the section. It
// then fits the filters onto the chosen channel of one mode, prints the report, applies the
// writes, and saves. Each failing step returns its own status before anything is written.
int RunImportEq(std::span<const std::string> args) {
    static constexpr const char* kPositional[] = {"PRESET.vtp", "EQ.txt"};
    static constexpr const char* kOptions[] = {"-o", "--section"};
    static constexpr const char* kFlags[] = {"--exact"};
    int status = kExitOk;
    const std::optional<ChannelArgs> parsed =
        ParseChannelArgs(args, kPositional, kOptions, "import-eq", status, kFlags);
    if (!parsed) return status;
    const std::string& preset = parsed->positional[0];
    auto modes = LoadPreset(preset, status);
    if (!modes) return status;
    const eq::EqFileRead file = eq::ReadEqFile(parsed->positional[1]);
    if (file.status != eq::EqFileStatus::Ok) return Fail(eq::EqFileError(file, parsed->positional[1]));

    const eq::EqText eq = eq::ParseEqText(file.text);
    const std::optional<int> section = ChosenSection(eq, parsed->option("--section"), parsed->positional[1], status);
    if (!section) return status;
    // A reference into `modes`, so ApplyWrites changes the same values that WritePresetFile saves.
    CellValues& cells = (*modes)[static_cast<std::size_t>(parsed->mode)];
    const eq::EqImport import =
        fit::ImportEq(eq, cells, parsed->channel, *section,
                      parsed->flag("--exact") ? fit::ImportMode::Exact : fit::ImportMode::FitWhereNeeded);
    // The report is printed before the usable check, so the user sees what became of each filter
    // even when nothing is written. If printing fails, its status is returned and the preset is
    // left alone.
    if (const int printed = Emit(eq::ReportText(import)); printed != kExitOk) return printed;
    if (!import.usable()) return Fail("no usable filter in " + parsed->positional[1] + "; nothing written");
    eq::ApplyWrites(import.writes, cells);
    const std::string* out = parsed->option("-o");
    // Without -o the preset file is overwritten in place.
    const std::string& target = out != nullptr ? *out : preset;
    // errno is read straight after the failed write, so it describes that failure.
    if (!WritePresetFile(target, *modes)) return FailFile("cannot write", target, errno);
    return kExitOk;
}

int RunExportEq(std::span<const std::string> args) {
    static constexpr const char* kPositional[] = {"PRESET.vtp"};
    static constexpr const char* kOptions[] = {"-o"};
    int status = kExitOk;
    const std::optional<ChannelArgs> parsed = ParseChannelArgs(args, kPositional, kOptions, "export-eq", status);
    if (!parsed) return status;
    const auto modes = LoadPreset(parsed->positional[0], status);
    if (!modes) return status;
    // Exports from the chosen mode's cells; the preset file itself is only read.
    const std::string text = eq::ExportEqText((*modes)[static_cast<std::size_t>(parsed->mode)], parsed->channel);
    const std::string* out = parsed->option("-o");
    // Without -o the text goes to stdout.
    if (out == nullptr) return Emit(text);
    if (!ReplaceFileText(*out, text)) return FailFile("cannot write", *out, errno);
    return kExitOk;
}

// The table of EQ commands: name, usage line, help text and the function that runs it.
constexpr std::array<Command, 2> kEq{{
    {"import-eq",
     "import-eq PRESET.vtp EQ.txt --mode 1..4 --channel input|treble|bass [--section NAME] [--exact] [-o OUT.vtp]",
     "put a parametric EQ text file (of its Channel: sections the first or NAME) onto one channel of one mode; "
     "shelves, notches, GraphicEQ curves and the like are fitted with the bands (--exact: skipped); "
     "prints what each filter became",
     RunImportEq},
    {"export-eq", "export-eq PRESET.vtp --mode 1..4 --channel input|treble|bass [-o EQ.txt]",
     "write one channel's bands and crossovers as parametric EQ text", RunExportEq},
}};

}  // namespace

// Returns a view of the constant table, which outlives every caller.
std::span<const Command> EqCommands() { return kEq; }

}  // namespace velotune::cli
