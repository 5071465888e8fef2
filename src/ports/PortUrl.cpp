#include "ports/PortUrl.h"

#include <arpa/inet.h>

#include <algorithm>

#include "ports/Digits.h"

namespace velotune::ports {

namespace {

PortError Fail(std::string_view text, const std::string& why) {
    return {PortFault::BadName, "\"" + std::string(text) + "\" " + why};
}

bool IsHostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Letters, digits, hyphens and dots; labels 1..63 long, neither starting nor
// ending with a hyphen. All digits and dots must be a valid IPv4 address
// ("10.0.0.256" is a typo, not a name to look up).
bool IsValidHost(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    if (!std::all_of(host.begin(), host.end(), IsHostNameChar)) return false;
    std::size_t start = 0;
    // A leading, trailing or doubled dot yields an empty label, so "a..b" and "host." are refused.
    while (start <= host.size()) {
        std::size_t dot = host.find('.', start);
        if (dot == std::string::npos) dot = host.size();
        const std::string_view label(host.data() + start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        start = dot + 1;
    }
    const bool numeric =
        std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
    in_addr v4{};
    return !numeric || ::inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

// 1..65535, digits only.
std::optional<int> ParsePort(std::string_view digits) {
    const auto value = ParseDigits(digits, 5);
    // "0" and "65536" are refused here.
    if (!value || *value < 1 || *value > 65535) return std::nullopt;
    return value;
}

}  // namespace

std::string PortUrl::address() const {
    // A colon in host means IPv6, since ParsePortUrl lets one in only through brackets; host "::1"
    // with port 4001 gives "[::1]:4001".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool LooksLikePortUrl(std::string_view text) {
    return !text.empty() && text.front() != '/' && text.find("://") != std::string_view::npos;
}

PortResult<PortUrl> ParsePortUrl(std::string_view text) {
    PortUrl url;
    const std::size_t sep = text.find("://");
    if (sep == std::string_view::npos)
        return Fail(text, "is not a URL (tcp://HOST:PORT or rfc2217://HOST:PORT)");
    const std::string_view scheme = text.substr(0, sep);
    if (scheme == "tcp")
        url.kind = PortUrl::Kind::Raw;
    else if (scheme == "rfc2217")
        url.kind = PortUrl::Kind::Rfc2217;
    else
        return Fail(text, "has an unknown scheme: use tcp:// or rfc2217://");

    const std::string_view rest = text.substr(sep + 3);
    // These characters start user info, a path, a query or a fragment; one anywhere after the
    // scheme is refused, even inside brackets.
    if (rest.find_first_of("/?#@") != std::string_view::npos)
        return Fail(text, "must be just HOST:PORT after the scheme (no user, path or query)");
    std::string_view portText;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return Fail(text, "has an IPv6 address without its closing ]");
        // Example: "[fe80::1]:4001" gives host "fe80::1"; close is 8, so the port text starts at
        // 10.
        url.host = std::string(rest.substr(1, close - 1));
        in6_addr v6{};
        if (::inet_pton(AF_INET6, url.host.c_str(), &v6) != 1)
            return Fail(text, "has an invalid IPv6 address");
        // A bracketed address must be followed directly by ':', so "[::1]" alone and "[::1]x" both
        // fail here.
        if (close + 1 >= rest.size() || rest[close + 1] != ':')
            return Fail(text, "needs a port: [ADDRESS]:PORT");
        portText = rest.substr(close + 2);
    } else {
        // rfind takes the last colon, so "host:1:2" yields host "host:1", which the next check
        // refuses as an unbracketed IPv6 address.
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) return Fail(text, "needs a port: HOST:PORT");
        url.host = std::string(rest.substr(0, colon));
        if (url.host.find(':') != std::string::npos)
            return Fail(text, "has an IPv6 address without brackets: write [ADDRESS]:PORT");
        if (!IsValidHost(url.host)) return Fail(text, "has an invalid host name or address");
        portText = rest.substr(colon + 1);
    }
    // There is no default port: whatever follows the colon must itself pass ParsePort.
    const auto port = ParsePort(portText);
    if (!port) return Fail(text, "has an invalid port: use 1..65535");
    url.port = *port;
    return url;
}

}  // namespace velotune::ports
