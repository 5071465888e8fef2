// Port arguments: COM names, numbers and network port URLs against a map.
#include <gtest/gtest.h>

#include "ports/PortArgument.h"

namespace velotune::ports {
namespace {

// Adds each number and path pair to a fresh map in the given order, so every test starts from a
// map holding only what it lists.
PortMap MapOf(std::initializer_list<std::pair<int, std::string>> entries) {
    PortMap map;
    for (const auto& [n, path] : entries) map.add(n, path);
    return map;
}

TEST(PortArgument, NamesAndNumbers) {
    struct Case {
        const char* arg;
        std::optional<int> n;
    };
    // As the table shows, COMn, comn or a bare n is accepted for n from 1 to 254; mixed case,
    // trailing text, a sign, 0, 255, 1000, an empty string and device paths are refused.
    const Case cases[] = {
        {"COM7", 7},    {"com7", 7},       {"7", 7},          {"COM254", 254}, {"COM1", 1},
        {"COM0", {}},   {"COM255", {}},    {"COM", {}},       {"", {}},        {"COM7x", {}},
        {"Com7", {}},   {"-3", {}},        {"COM1000", {}},   {"/dev/ttyS0", {}},
    };
    for (const Case& c : cases) {
        // The map is rebuilt for every case, so the numbers check below sees only what this one
        // argument could have added.
        PortMap map = MapOf({{7, "/dev/ttyUSB0"}});
        const auto n = ResolvePortArgument(c.arg, map);
        EXPECT_EQ(n ? std::optional<int>(*n) : std::nullopt, c.n) << c.arg;
        // A refused argument must carry a non-empty text, and an accepted one must not report
        // BadName as its fault.
        EXPECT_EQ(n ? n.fault() == PortFault::BadName : !n.text().empty(), !c.n.has_value()) << c.arg;
        EXPECT_EQ(map.numbers(), std::vector<int>{7}) << c.arg;  // a name never enters anything
    }
}

// A URL takes the number the map gives it, else the lowest free one; the same
// URL twice is one port.
TEST(PortArgument, UrlsGetANumber) {
    // Numbers 1, 2, 4 and 9 are taken. The URL already at 9 resolves to 9, the new rfc2217 URL
    // takes 3 as the lowest free number, and the next new URL takes 5. Asking for the rfc2217 URL
    // again gives 3, not a new number.
    PortMap map = MapOf({{1, "/dev/ttyS0"}, {2, "/dev/ttyS1"}, {4, "/dev/ttyUSB3"}, {9, "tcp://10.0.0.5:4001"}});
    EXPECT_EQ(*ResolvePortArgument("tcp://10.0.0.5:4001", map), 9);
    EXPECT_EQ(*ResolvePortArgument("rfc2217://10.0.0.5:4002", map), 3);
    EXPECT_EQ(*ResolvePortArgument("tcp://[::1]:4001", map), 5);
    EXPECT_EQ(*ResolvePortArgument("rfc2217://10.0.0.5:4002", map), 3);
    EXPECT_EQ(map.pathOf(3), "rfc2217://10.0.0.5:4002");
    EXPECT_EQ(map.pathOf(5), "tcp://[::1]:4001");
    EXPECT_EQ(map.numbers(), (std::vector<int>{1, 2, 3, 4, 5, 9}));
    // A network port is shown by its URL, while a device port is shown as its COM name.
    EXPECT_EQ(PortArgumentOf(3, map), "rfc2217://10.0.0.5:4002");
    EXPECT_EQ(PortArgumentOf(4, map), "COM4");
}

TEST(PortArgument, MalformedUrlsAreRefusedAndEnterNothing) {
    for (const char* arg : {"http://host:80", "tcp://host", "tcp://:4001", "tcp://host:0", "tcp://host:65536",
                            "tcp://host:40x1", "tcp://a/b:4001", "tcp://[::1:4001", "://host:1", "TCP://host:1"}) {
        PortMap map;
        const auto n = ResolvePortArgument(arg, map);
        ASSERT_FALSE(n) << arg;
        EXPECT_EQ(n.fault(), PortFault::BadName) << arg;
        // The refusal message quotes the argument itself.
        EXPECT_NE(n.text().find(arg), std::string::npos) << n.text();
        EXPECT_TRUE(map.empty()) << arg;
    }
}

TEST(PortArgument, AFullMapHasNoNumberForANewUrl) {
    PortMap map;
    // Every number from kFirstNumber to kLastNumber is taken, so no lowest free number exists.
    for (int n = PortMap::kFirstNumber; n <= PortMap::kLastNumber; ++n) map.add(n, "/dev/x" + std::to_string(n));
    const auto n = ResolvePortArgument("tcp://host:4001", map);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.fault(), PortFault::NoNumberLeft);
    EXPECT_NE(n.text().find("no COM number is left"), std::string::npos) << n.text();
}

}  // namespace
}  // namespace velotune::ports
