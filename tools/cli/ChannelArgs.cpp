/*
 * Parses the arguments of a command that works on one channel of one mode. It reads the arguments
 * left to right: --mode, --channel and the command's value options each take the next argument,
 * flags are collected, and anything else fills the positional slots in order. Afterwards it checks
 * that every positional argument and both --mode and --channel were given, then converts the mode
 * to a bank index and the channel name to a ChannelId. Every failure prints one usage line and
 * returns nullopt with status set.
 */
#include "ChannelArgs.h"

#include <algorithm>

#include "Commands.h"

namespace velotune::cli {

std::optional<ChannelArgs> ParseChannelArgs(std::span<const std::string> args,
                                            std::span<const char* const> positional,
                                            std::span<const char* const> valueOptions, const char* command,
                                            int& status, std::span<const char* const> flags) {
    ChannelArgs out;
    std::optional<std::string> mode, channel;
    // Sets status and returns nullopt, so each error is a single return statement.
    const auto usage = [&status](const std::string& message) {
        status = UsageError(message);
        return std::nullopt;
    };
    const auto isIn = [](std::span<const char* const> names, const std::string& a) {
        return std::any_of(names.begin(), names.end(), [&a](const char* o) { return a == o; });
    };
    const auto isValueOption = [&isIn, valueOptions](const std::string& a) { return isIn(valueOptions, a); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The next argument is taken as the value even when it starts with "-"; a repeated option
        // keeps its last value.
        if (a == "--mode" || a == "--channel" || isValueOption(a)) {
            if (i + 1 >= args.size()) return usage(a + " needs a value");
            const std::string& value = args[++i];
            if (a == "--mode") mode = value;
            else if (a == "--channel") channel = value;
            else out.options[a] = value;
        } else if (isIn(flags, a)) {
            out.flags.insert(a);
        } else if (a.starts_with("-") || out.positional.size() >= positional.size()) {
            return usage("unexpected argument '" + a + "'");
        } else {
            out.positional.push_back(a);
        }
    }
    if (out.positional.size() < positional.size() || !mode || !channel) {
        std::string needs;
        for (const char* p : positional) needs += std::string(p) + ", ";
        return usage(std::string(command) + " needs " + needs + "--mode and --channel");
    }
    if (mode->size() != 1 || (*mode)[0] < '1' || (*mode)[0] > '4') return usage("--mode must be 1, 2, 3 or 4");
    // Maps "1".."4" to bank indexes 0..3; for example, "3" gives 2.
    out.mode = (*mode)[0] - '1';
    if (*channel == "input") {
        out.channel = ChannelId::Input;
    } else if (*channel == "treble") {
        out.channel = ChannelId::TrebleOutput;
    } else if (*channel == "bass") {
        out.channel = ChannelId::BassOutput;
    } else {
        return usage("--channel must be input, treble or bass");
    }
    return out;
}

}  // namespace velotune::cli
