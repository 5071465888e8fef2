// velotune-cli: preset files and responses offline, and the processor over
// its serial line. The commands are the rows of two tables (Commands.h).

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "velotune/Version.h"

namespace velotune::cli {
namespace {

// Every command table, in the order --help lists them.
std::array<std::span<const Command>, 6> Tables() {
    // This order is both the --help order and the lookup order, so a name in two tables resolves
    // to the first.
    return {OfflineCommands(), EqCommands(), FitCommands(), DeviceCommands(), MeasureCommands(), TuneCommands()};
}

void PrintHelp(std::FILE* to) {
    std::fputs("usage: velotune-cli COMMAND [ARGUMENTS]\n"
               "       velotune-cli --help | --version\n\ncommands:\n", to);
    for (const auto table : Tables()) {
        for (const Command& c : table) {
            // Printed with explicit lengths because synopsis and summary are views that need not
            // end in a null.
            std::fprintf(to, "  %.*s\n      %.*s\n", static_cast<int>(c.synopsis.size()), c.synopsis.data(),
                         static_cast<int>(c.summary.size()), c.summary.data());
        }
    }
    std::fputs("\nexit status: 0 success, 1 failure, 2 usage error\n", to);
}

const Command* Find(std::string_view name) {
    for (const auto table : Tables()) {
        for (const Command& c : table) {
            if (c.name == name) return &c;
        }
    }
    return nullptr;
}

}  // namespace
}  // namespace velotune::cli

int main(int argc, char** argv) {
    using namespace velotune::cli;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        // With no arguments, help goes to stderr and the exit is a usage error.
        PrintHelp(stderr);
        return kExitUsage;
    }
    // These help forms are recognised only as the first argument; after a command they ask for
    // that command's help.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp(stdout);
        return kExitOk;
    }
    if (args[0] == "--version") {
        std::printf("velotune-cli %.*s\n", static_cast<int>(velotune::kVersion.size()), velotune::kVersion.data());
        return kExitOk;
    }
    const Command* command = Find(args[0]);
    // UsageError returns the status that becomes the exit code.
    if (command == nullptr) return UsageError("unknown command '" + args[0] + "'");
    const std::span<const std::string> rest(args.data() + 1, args.size() - 1);
    // A -h or --help anywhere after the command wins, even as an option's value: "tune --port COM3
    // -h" prints tune's usage and exits 0.
    for (const std::string& a : rest) {
        if (a == "--help" || a == "-h") {
            std::printf("usage: velotune-cli %.*s\n%.*s\n", static_cast<int>(command->synopsis.size()),
                        command->synopsis.data(), static_cast<int>(command->summary.size()),
                        command->summary.data());
            return kExitOk;
        }
    }
    // The command sees its arguments without its own name.
    return command->run(rest);
}
