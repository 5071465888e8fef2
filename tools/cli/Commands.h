#pragma once
// velotune-cli's commands. Each command is one row of a table: main() picks
// the row by the first argument and hands the rest to its `run`.
// The offline commands (files, responses) live in OfflineCommands.cpp, the
// commands that talk to a processor in DeviceCommands.cpp.
//
// Exit statuses: 0 success; 1 failure, with one line on stderr; 2 usage error.

#include <span>
#include <string>
#include <string_view>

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

// Print "velotune-cli: <message>" on stderr; return 1.
int Fail(std::string_view message);
// Print "velotune-cli: <message>" and a pointer to --help on stderr; return 2.
int UsageError(std::string_view message);

}  // namespace velotune::cli
