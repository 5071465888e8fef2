/*
 * Turns a user's port argument into a COM number of the port map, and a number back into an
 * argument. A COM name or bare number is returned as is, while a well-formed URL reuses its mapped
 * number or is added at the first number the map accepts.
 */
#include "ports/PortArgument.h"

#include <optional>

#include "ports/PortUrl.h"

namespace velotune::ports {

namespace {

// The prefix is cut only from text longer than three characters, so "COM" alone fails below; at
// most three digits cannot overflow, e.g. "com007" gives 7.
std::optional<int> ParseComNumber(std::string_view text) {
    if (text.size() > 3 && (text.substr(0, 3) == "COM" || text.substr(0, 3) == "com")) text.remove_prefix(3);
    if (text.empty() || text.size() > 3) return std::nullopt;
    int n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        n = n * 10 + (ch - '0');
    }
    if (n < PortMap::kFirstNumber || n > PortMap::kLastNumber) return std::nullopt;
    return n;
}

}  // namespace

PortResult<int> ResolvePortArgument(std::string_view arg, PortMap& map) {
    const std::string quoted = "'" + std::string(arg) + "'";
    if (!LooksLikePortUrl(arg)) {
        const auto n = ParseComNumber(arg);
        if (!n)
            return PortError{PortFault::BadName,
                             quoted + " is not a port name COM1..COM254 or a network port URL"};
        return *n;
    }
    if (const auto url = ParsePortUrl(arg); !url)
        return PortError{PortFault::BadName, quoted + ": " + url.text()};
    // An existing entry is searched first, so naming the same URL twice yields the same number.
    for (int n : map.numbers())
        if (map.pathOf(n) == arg) return n;
    for (int n = PortMap::kFirstNumber; n <= PortMap::kLastNumber; ++n)
        if (map.add(n, std::string(arg))) return n;
    return PortError{PortFault::NoNumberLeft, "no COM number is left for " + quoted};
}

std::string PortArgumentOf(int n, const PortMap& map) {
    const std::string path = map.pathOf(n);
    return LooksLikePortUrl(path) ? path : "COM" + std::to_string(n);
}

}  // namespace velotune::ports
