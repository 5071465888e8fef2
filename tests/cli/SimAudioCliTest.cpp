// velotune-sim's loudspeaker options from the outside: what it refuses, and
// the true response file following a setting sent on the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "fit/MeasurementText.h"
#include "protocol/Frames.h"
#include "support/SpawnedSim.h"
#include "support/PrivateAudio.h"

namespace velotune {
namespace {

using testing::CommandOutput;

// Each test gets a fresh folder under /tmp. mkdtemp replaces the X's in place, so `folder` holds
// the real name afterwards.
class SimAudioCli : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/velotune-simaudio-XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        dir_ = folder;
    }
    // The whole folder is removed, including anything the simulator left in it.
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
    // The program's output and its exit status, run through the shell.
    std::string run(const std::string& arguments) const {
        // "2>&1" folds stderr into the captured text, and "echo status $?" appends the exit code,
        // so one string carries both. --link gives the path where the simulator places its
        // terminal link.
        return CommandOutput(std::string(VELOTUNE_SIM_PATH) + " --link " + dir_ + "/tty " + arguments + " 2>&1; echo status $?");
    }
    std::string dir_;
};

TEST_F(SimAudioCli, RefusesWhatItCannotDoWithItsReason) {
    struct Case {
        std::string arguments;
        std::string says;
        int status;  // 1: cannot run; 2: bad usage
    };
    const Case cases[] = {
        // No server: a runtime folder without its socket.
        {"--audio", "velotune-sim: no audio server: cannot connect to PipeWire in " + dir_, 1},
        {"--room " + dir_ + "/absent.wav --true-response " + dir_ + "/t.txt", "absent.wav: ", 1},
        {"--true-response " + dir_ + "/no/such/folder/t.txt", "t.txt: No such file or directory", 1},
        {"--room-none --room-seed 2 --audio", "are one choice", 2},
        {"--room-seed 2", "need --audio or --true-response", 2},
        {"--noise -250 --audio", "--noise takes -200..0 dBFS or off", 2},
    };
    for (const Case& c : cases) {
        const std::string out =
            CommandOutput("env XDG_RUNTIME_DIR=" + dir_ + " PIPEWIRE_RUNTIME_DIR=" + dir_ + " " + VELOTUNE_SIM_PATH +
                          " --link " + dir_ + "/tty " + c.arguments + " 2>&1; echo status $?");
        EXPECT_NE(out.find(c.says), std::string::npos) << c.arguments << ": " << out;
        // rfind(…, 0) only matches at position 0: the output must not begin with "ready ", meaning
        // the simulator never announced itself.
        EXPECT_NE(out.rfind("ready ", 0), 0u) << out;
        EXPECT_NE(out.find("status " + std::to_string(c.status)), std::string::npos) << c.arguments << ": " << out;
        EXPECT_FALSE(std::filesystem::exists(dir_ + "/tty")) << c.arguments;  // nothing left behind
    }
    EXPECT_NE(run("--help").find("--true-response FILE"), std::string::npos);
}

// The curve is scanned linearly, keeping the point closest to `hz`; on a tie the earlier point
// wins. An empty curve yields 0.0 dB.
double LevelNear(const std::string& path, double hz) {
    const fit::CurveRead curve = fit::ReadCurveFile(path);
    double best = 0.0, distance = 1e9;
    for (const auto& p : curve.points) {
        if (std::abs(p.frequency - hz) < distance) {
            distance = std::abs(p.frequency - hz);
            best = p.levelDb;
        }
    }
    return best;
}

TEST_F(SimAudioCli, TheTrueResponseFollowsTheSettingsSentOnTheLine) {
    const std::string truth = dir_ + "/true.txt";
    testing::SpawnedSim sim(dir_ + "/tty", dir_ + "/sim.log", {"--room-seed", "3", "--true-response", truth});
    ASSERT_TRUE(sim.ready());
    const double before = LevelNear(truth, 1000.0);
    const std::string first = CommandOutput("cat " + truth);
    EXPECT_NE(first.find("* room: built-in room 3"), std::string::npos);

    // Input band 5 (1 kHz in the factory modes) to +6 dB in Mode1, as the change sender sends it.
    ModeRecord record;
    record.assign(FactoryMode(0));
    record.setCell(BandGainCell(0, 5), 6.0f);
    const protocol::CommandFrame frame = protocol::EqBandFrame(record, 1, ChannelId::Input, 4);
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    const int fd = ::open((dir_ + "/tty").c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, frame.bytes().data(), frame.size()), static_cast<ssize_t>(frame.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The file is polled every 20 ms until its text differs from the first read, giving up after
    // 10 s. A timeout then shows up as a failure of the check below.
    while (CommandOutput("cat " + truth) == first && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
    // The level at the point nearest 1 kHz must rise by the 6 dB sent, give or take 0.05 dB.
    EXPECT_NEAR(LevelNear(truth, 1000.0) - before, 6.0, 0.05);
}

}  // namespace
}  // namespace velotune
