// Network port URLs: what is accepted, and that everything else is refused
// with a reason rather than guessed at.
#include "ports/PortUrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velotune::ports {
namespace {

// Each case goes through both LooksLikePortUrl and ParsePortUrl. An IPv6 host is stored without
// its brackets ("[::1]" gives host "::1"), and address() puts them back as "[::1]:2000".
TEST(PortUrl, AcceptsHostsAddressesAndBothKinds) {
    struct Case {
        std::string text;
        PortUrl::Kind kind;
        std::string host;
        int port;
        std::string address;
    };
    // Ports 1 and 65535 are the ends of the accepted range; the refusals check 0 and 65536 just
    // outside it.
    const std::vector<Case> cases{
        {"tcp://10.0.0.5:4001", PortUrl::Kind::Raw, "10.0.0.5", 4001, "10.0.0.5:4001"},
        {"rfc2217://10.0.0.5:4001", PortUrl::Kind::Rfc2217, "10.0.0.5", 4001, "10.0.0.5:4001"},
        {"tcp://serial-box.stage.example:1", PortUrl::Kind::Raw, "serial-box.stage.example", 1,
         "serial-box.stage.example:1"},
        {"rfc2217://localhost:65535", PortUrl::Kind::Rfc2217, "localhost", 65535, "localhost:65535"},
        {"tcp://[::1]:2000", PortUrl::Kind::Raw, "::1", 2000, "[::1]:2000"},
        {"rfc2217://[fe80::1:2ff]:3001", PortUrl::Kind::Rfc2217, "fe80::1:2ff", 3001, "[fe80::1:2ff]:3001"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(LooksLikePortUrl(c.text)) << c.text;
        const auto url = ParsePortUrl(c.text);
        // ASSERT rather than EXPECT, since the checks below dereference the result; on failure,
        // text() shows the parser's reason.
        ASSERT_TRUE(url) << c.text << ": " << url.text();
        EXPECT_EQ(url->kind, c.kind) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->address(), c.address) << c.text;
    }
}

TEST(PortUrl, RefusesAnythingElseWithAReason) {
    struct Case {
        std::string text;
        std::string mentions;
    };
    const std::vector<Case> cases{
        {"TCP://10.0.0.5:4001", "unknown scheme"},
        {"telnet://10.0.0.5:4001", "unknown scheme"},
        {"://10.0.0.5:4001", "unknown scheme"},
        {"tcp://10.0.0.5", "needs a port"},
        {"tcp://10.0.0.5:", "invalid port"},
        {"tcp://10.0.0.5:0", "invalid port"},
        {"tcp://10.0.0.5:65536", "invalid port"},
        {"tcp://10.0.0.5:40 01", "invalid port"},
        {"tcp://10.0.0.5:+4001", "invalid port"},
        {"tcp://10.0.0.5:4001/", "no user, path or query"},
        {"tcp://user@10.0.0.5:4001", "no user, path or query"},
        {"tcp://10.0.0.5:4001?x=1", "no user, path or query"},
        {"tcp://:4001", "invalid host"},
        {"tcp://10.0.0.256:4001", "invalid host"},
        {"tcp://1.2.3:4001", "invalid host"},
        {"tcp://-box:4001", "invalid host"},
        {"tcp://box..lan:4001", "invalid host"},
        {"tcp://box_1:4001", "invalid host"},
        {"tcp://::1:4001", "without brackets"},
        {"tcp://[::1:4001", "closing ]"},
        {"tcp://[::1]4001", "needs a port"},
        {"tcp://[not-v6]:4001", "invalid IPv6"},
        {"tcp://[10.0.0.5]:4001", "invalid IPv6"},
    };
    for (const Case& c : cases) {
        const auto url = ParsePortUrl(c.text);
        // Every refusal is the BadName fault, the same fault a bad VELOTUNE_PORTS entry gets.
        ASSERT_FALSE(url) << c.text;
        EXPECT_EQ(url.fault(), PortFault::BadName) << c.text;
        const std::string& error = url.text();
        // The message must quote the whole input as given and contain the case's reason phrase.
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.text << " -> " << error;
    }
    // A plain device path is not a URL, not even one containing "://" after a leading slash.
    EXPECT_FALSE(LooksLikePortUrl("/dev/ttyUSB0"));
    EXPECT_FALSE(LooksLikePortUrl("/tmp/odd://name"));
}

}  // namespace
}  // namespace velotune::ports
