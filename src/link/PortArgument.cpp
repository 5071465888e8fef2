/*
 * Turns a user's port argument into a COM number of the PortMap and back. A plain name ("COM7",
 * "com7" or "7") is parsed to its number within the map's range. An argument holding "://" must be
 * a tcp or rfc2217 URL with a host and a port, and gets the number it already has in the map, or
 * else the first number the map accepts for it. PortArgumentOf shows a mapped URL as itself and
 * anything else as COMn.
 */
#include "link/PortArgument.h"

#include <array>

namespace velotune::link {

namespace {

constexpr std::string_view kUrlMark = "://";
constexpr std::array<std::string_view, 2> kSchemes{"tcp", "rfc2217"};

std::optional<int> ParseComNumber(std::string_view text) {
    // The prefix is dropped only when something follows it, and only in all-upper or all-lower
    // case, so "COM" alone and "Com7" reach the digit loop and are refused.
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

bool IsTcpPort(std::string_view digits) {
    // A leading zero is refused, so "0" and "080" fail; with at most five digits, value stays far
    // inside a long before the 65535 check.
    if (digits.empty() || digits.size() > 5 || digits.front() == '0') return false;
    long value = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    return value <= 65535;
}

// SCHEME://HOST:PORT with a known scheme; HOST may be a bracketed IPv6 address.
bool IsWellFormedUrl(std::string_view url) {
    const std::size_t mark = url.find(kUrlMark);
    const std::string_view scheme = url.substr(0, mark);
    bool known = false;
    for (std::string_view s : kSchemes) known = known || s == scheme;
    if (!known) return false;
    const std::string_view rest = url.substr(mark + kUrlMark.size());
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view host = rest.substr(0, colon);
    if (host.find_first_of("/ \t") != std::string_view::npos) return false;
    if (host.front() == '[' && host.back() != ']') return false;
    return IsTcpPort(rest.substr(colon + 1));
}

std::optional<int> Refuse(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return std::nullopt;
}

}  // namespace

bool IsPortUrl(std::string_view path) { return path.find(kUrlMark) != std::string_view::npos; }

std::optional<int> ResolvePortArgument(std::string_view arg, PortMap& map, std::string* error) {
    const std::string quoted = "'" + std::string(arg) + "'";
    if (!IsPortUrl(arg)) {
        const auto n = ParseComNumber(arg);
        if (!n) return Refuse(error, quoted + " is not a port name COM1..COM254 or a network port URL");
        return n;
    }
    if (!IsWellFormedUrl(arg))
        return Refuse(error, quoted + " is not a network port URL of the form tcp://HOST:PORT or rfc2217://HOST:PORT");
    // A URL already in the map keeps its number, so naming the same URL twice yields one COM
    // number.
    for (int n : map.numbers())
        if (map.pathOf(n) == arg) return n;
    for (int n = PortMap::kFirstNumber; n <= PortMap::kLastNumber; ++n)
        if (map.add(n, std::string(arg))) return n;
    return Refuse(error, "no COM number is left for " + quoted);
}

std::string PortArgumentOf(int n, const PortMap& map) {
    const std::string path = map.pathOf(n);
    return IsPortUrl(path) ? path : "COM" + std::to_string(n);
}

}  // namespace velotune::link
