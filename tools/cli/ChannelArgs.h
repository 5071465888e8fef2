#pragma once
// The arguments of the commands that work on one channel of one mode of a
// preset file: positional names, "--mode 1..4", "--channel
// input|treble|bass", the command's own options that take a value, and its
// flags (options without one).

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "model/ParameterStore.h"

namespace velotune::cli {

struct ChannelArgs {
    std::vector<std::string> positional;
    int mode = 0;  // bank index 0..3
    ChannelId channel = ChannelId::Input;
    std::map<std::string, std::string> options;  // given value options, by name ("-o")
    std::set<std::string> flags;                 // given flags ("--exact")

    const std::string* option(const std::string& name) const {
        const auto it = options.find(name);
        return it == options.end() ? nullptr : &it->second;
    }
    bool flag(const std::string& name) const { return flags.contains(name); }
};

// `positional` names the positional arguments for the usage message
// ("FILE.vtp", "EQ.txt"); exactly that many must be given. On a usage error
// returns nullopt with `status` set to 2 after one line on stderr.
std::optional<ChannelArgs> ParseChannelArgs(std::span<const std::string> args,
                                            std::span<const char* const> positional,
                                            std::span<const char* const> valueOptions, const char* command,
                                            int& status, std::span<const char* const> flags = {});

}  // namespace velotune::cli
