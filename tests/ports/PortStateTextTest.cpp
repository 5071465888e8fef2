// What a probe's result reads as in the port lists and in the scan table:
// every fault of a port call, with and without words beside it.
#include "ports/PortStateText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/SerialPort.h"

namespace velotune::ports {
namespace {

TEST(PortStateText, EachFaultReadsAsTheUserKnowsIt) {
    struct Case {
        PortResult<> probe;
        std::string text;
        PortState state;
    };
    const std::vector<Case> cases{
        {{}, "free", PortState::Free},
        {PortError{PortFault::Absent, {}}, "absent", PortState::Absent},
        {PortError{PortFault::InUse, "in use by minicom (PID 1234)"}, "in use by minicom (PID 1234)",
         PortState::InUse},
        {PortError{PortFault::InUse, {}}, "in use", PortState::InUse},
        {PortError{PortFault::NoPermission, {}}, "no permission", PortState::NoPermission},
        {PortError{PortFault::OpenFailed, "not a terminal device"}, "cannot be opened: not a terminal device",
         PortState::Other},
        {PortError{PortFault::OpenFailed, {}}, "cannot be opened", PortState::Other},
        {PortError{PortFault::BadName, "\"tcp://x\" needs a port: HOST:PORT"},
         "cannot be opened: \"tcp://x\" needs a port: HOST:PORT", PortState::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DescribePortState(c.probe), c.text);
        EXPECT_EQ(ScanStateOf(c.probe), c.state) << c.text;
    }
}

}  // namespace
}  // namespace velotune::ports
