#pragma once
// A serial port reached over the network, as the user names it:
//   tcp://HOST:PORT       the bytes as they are; the device server's own line
//                         settings apply
//   rfc2217://HOST:PORT   Telnet with COM-PORT-OPTION, which also carries the
//                         line settings
// HOST is a host name, an IPv4 address, or an IPv6 address in brackets
// ("[fe80::1]"). Nothing else is accepted: no user, no path, no query, no
// default port, so that a typo is refused rather than sent somewhere.

#include <string>
#include <string_view>

#include "ports/PortResult.h"

namespace velotune::ports {

struct PortUrl {
    enum class Kind { Raw, Rfc2217 };
    Kind kind = Kind::Raw;
    std::string host;  // without the brackets of an IPv6 address
    int port = 0;      // 1..65535

    // "HOST:PORT" as messages name the server ("[::1]:4001" for IPv6).
    std::string address() const;
};

// True when `text` is meant as a URL (it has "://" and is not an absolute
// path); ParsePortUrl then says whether it is a good one.
bool LooksLikePortUrl(std::string_view text);

// The URL, or BadName saying what is wrong with it.
PortResult<PortUrl> ParsePortUrl(std::string_view text);

}  // namespace velotune::ports
