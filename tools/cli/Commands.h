#pragma once
// velotune-cli's commands. Each command is one row of a table: main() picks
// the row by the first argument and hands the rest to its `run`.
// The tables: OfflineCommands.cpp (preset files, filter responses),
// EqCommands.cpp (equaliser files), FitCommands.cpp (fitting the bands to a
// measurement) and DeviceCommands.cpp (the commands that talk to a processor).
//
// Exit statuses: 0 success; 1 failure, with one line on stderr; 2 usage error.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/ParameterStore.h"

namespace velotune::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Command {
    std::string_view name;      // "show"
    std::string_view synopsis;  // "show FILE.vtp [--json]"
    std::string_view summary;   // one line for --help
    // The arguments after the command name. Returns the exit status.
    int (*run)(std::span<const std::string> args);
};

std::span<const Command> OfflineCommands();
std::span<const Command> DeviceCommands();
std::span<const Command> EqCommands();
std::span<const Command> FitCommands();
std::span<const Command> MeasureCommands();
std::span<const Command> TuneCommands();

// Print "velotune-cli: <message>" on stderr; return 1.
int Fail(std::string_view message);
// "cannot open room.vtp: No such file or directory": Fail() with the reason
// an errno value gives.
int FailFile(std::string_view what, const std::string& path, int error);
// Print "velotune-cli: <message>" and a pointer to --help on stderr; return 2.
int UsageError(std::string_view message);

// Writes the whole text to stdout; a full disk or a closed pipe is a failure.
int Emit(const std::string& text);
// The four modes of a preset file; on failure nullopt, with `status` set to
// 1 after one line on stderr.
std::optional<ModeBankValues> LoadPreset(const std::string& path, int& status);

}  // namespace velotune::cli
