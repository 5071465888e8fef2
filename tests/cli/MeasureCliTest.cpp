// velotune-cli measure as a user runs it, where no audio server is needed:
// what it refuses, with which status, and that it then writes nothing.

#include <gtest/gtest.h>

#include <filesystem>

#include "support/CliFolderTest.h"

namespace velotune {
namespace {

using testing::Outcome;

class MeasureCli : public testing::CliFolderTest {};

TEST_F(MeasureCli, RefusesAndWritesNothing) {
    struct Case {
        const char* args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"--output 'no such card' --input default", 1, "velotune-cli: no audio device \"no such card\"\n"},
        {"--output default --input default --sweep 20", 2, "velotune-cli: the sweep must last 1 to 10 s"},
        {"--output default --input default --averages 2.5", 2, "take whole numbers"},
        {"--output default --input default --gate 5 --window 300", 2, "give one of them"},
        {"--output default --input default --level loud", 2, "take numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome o = Run(std::string("measure ") + c.args + " -o '" + Path("m.txt") + "' --ir '" +
                              Path("m.wav") + "'");
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(std::filesystem::exists(Path("m.txt")));
        EXPECT_FALSE(std::filesystem::exists(Path("m.wav")));
    }
    const Outcome noOutput = Run("measure --output default --input default");
    EXPECT_EQ(noOutput.status, 2);
    EXPECT_NE(noOutput.err.find("needs --output DEVICE, --input DEVICE and -o OUT.txt"), std::string::npos);
    // A file that could not be written is said before anything is played.
    const Outcome folder =
        Run("measure --output 'no such card' --input default -o '" + Path("missing/m.txt") + "'");
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err,
              "velotune-cli: cannot write " + Path("missing/m.txt") + ": No such file or directory\n");
}

}  // namespace
}  // namespace velotune
