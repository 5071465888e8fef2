// velotune-cli's device commands against velotune-sim on a pty.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/DownloadFrames.h"
#include "ports/PosixSerialPort.h"
#include "support/Pty.h"
#include "support/Ser2net.h"
#include "support/TestHolderPlaces.h"
#include "support/SimFolderTest.h"
#include "support/SpawnedSim.h"
#include "model/PresetFile.h"

namespace velotune {
namespace {

namespace fs = std::filesystem;
using testing::SpawnedSim;

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

class CliDeviceCommands : public testing::SimFolderTest {
protected:
    static std::string slurp(const std::string& file) {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    CliRun cli(const std::string& ports, const std::string& args) {
        const std::string command = "VELOTUNE_PORTS='" + ports + "' " VELOTUNE_CLI_PATH " " + args + " >" +
                                    path("out") + " 2>" + path("err") + " </dev/null";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(path("out")), slurp(path("err"))};
    }

};

TEST_F(CliDeviceCommands, ProbeDownloadUploadAndRecall) {
    sim("ttyA");
    const std::string ports = "COM2=" + path("ttyA") + ",COM9=" + path("missing");

    CliRun r = cli(ports, "ports");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("COM2\t" + path("ttyA") + "\tfree"), std::string::npos) << r.out;
    // ports and probe name a missing device alike.
    const std::string noDevice = "no device at COM9 (" + path("missing") + ")";
    EXPECT_NE(r.out.find("COM9\t" + path("missing") + "\t" + noDevice + "\n"), std::string::npos) << r.out;
    r = cli("COM9=" + path("missing"), "probe");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velotune-cli: Connect Fail! " + noDevice + "\n");

    r = cli(ports, "probe");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "COM2 " + path("ttyA") + "\n");

    // Values the wire format carries exactly come back bit for bit.
    ModeBankValues modes = FactoryModeBank();
    for (auto& mode : modes)
        for (int c = 0; c < kChannelCount; ++c)
            for (int b = 1; b <= kBandCount; ++b) mode[BandQCell(c, b)] = 1.5f;
    modes[3][BandGainCell(1, 4)] = -7.5f;
    ASSERT_TRUE(WritePresetFile(path("in.vtp"), modes));
    r = cli(ports, "download " + path("in.vtp") + " --port COM2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress into a file

    r = cli(ports, "upload " + path("back.vtp"));
    EXPECT_EQ(r.status, 0) << r.err;
    const PresetReadResult back = ReadPresetFile(path("back.vtp"));
    ASSERT_EQ(back.status, PresetReadStatus::Ok);
    EXPECT_EQ(back.modes[3][BandGainCell(1, 4)], -7.5f);
    EXPECT_EQ(back.modes[2][BandQCell(2, 10)], 1.5f);

    r = cli(ports, "recall 4 --port COM2");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(CliDeviceCommands, FailuresAndUsage) {
    sim("quiet", {"--silent"});
    const std::string ports = "COM1=" + path("quiet");
    CliRun r = cli(ports, "upload " + path("never.vtp"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velotune-cli: Connect Fail! COM1 (" + path("quiet") + "): no answer\n");
    EXPECT_FALSE(fs::exists(path("never.vtp")));

    EXPECT_EQ(cli(ports, "recall 5").status, 2);
    EXPECT_EQ(cli(ports, "download").status, 2);
    EXPECT_EQ(cli(ports, "upload x.vtp --port COM999").status, 2);
    EXPECT_EQ(cli(ports, "upload x.vtp --port COM1 --port COM2").status, 2);  // one file, one processor
    ASSERT_TRUE(WritePresetFile(path("m.vtp"), FactoryModeBank()));
    EXPECT_EQ(cli(ports, "download " + path("m.vtp") + " --port COM1 --port com1").status, 2);
    EXPECT_EQ(cli(ports, "download x.vtp --port http://host:80").status, 2);
    EXPECT_EQ(cli(ports, "download x.vtp --port tcp://host").status, 2);
    EXPECT_EQ(cli(ports, "recall 1 --port COM0").status, 2);  // numbers are 1..254
    EXPECT_EQ(cli("COM0=" + path("quiet"), "ports").status, 1);
    r = cli(ports, "recall 1 --port COM5");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velotune-cli: no device at COM5\n");
    EXPECT_EQ(cli("COM1", "probe").status, 1);  // a malformed map is an error, not a guess
    r = cli(ports, "download " + path("nothing.vtp"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velotune-cli: cannot open " + path("nothing.vtp") + ": No such file or directory\n");
}

// An empty port map is said in words, with where to look, by both commands.
TEST_F(CliDeviceCommands, NoPortsAtAll) {
    CliRun r = cli("", "ports");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("No serial ports found.\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("VELOTUNE_PORTS"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dialout"), std::string::npos) << r.out;
    r = cli("", "probe");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("velotune-cli: Connect Fail! No serial ports found. ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// With a terminal as stderr a transfer counts its frames there.
TEST_F(CliDeviceCommands, ProgressOnATerminal) {
    sim("ttyP");
    ASSERT_TRUE(WritePresetFile(path("p.vtp"), FactoryModeBank()));
    testing::Pty terminal;
    ASSERT_FALSE(terminal.slavePath().empty());
    std::string seen;
    std::atomic<bool> done{false};
    std::jthread reader([&] {
        // Read while the program writes, so a full terminal never blocks it.
        while (!done) {
            const auto bytes = terminal.receive(4096, std::chrono::milliseconds(50));
            seen.append(bytes.begin(), bytes.end());
        }
    });
    const std::string command = "VELOTUNE_PORTS='COM4=" + path("ttyP") + "' " VELOTUNE_CLI_PATH " download " +
                                path("p.vtp") + " --port COM4 2>" + terminal.slavePath() + " </dev/null";
    const int raw = std::system(command.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    done = true;
    reader.join();
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << seen;
    EXPECT_NE(seen.find("\rDownload 83/166"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\rDownload 166/166"), std::string::npos) << seen;
}

// Results tell the truth: an upload that lacks settings writes no file, a
// download cut short by a lost port says how far it got, and a port another
// program holds is named with its holder.
TEST_F(CliDeviceCommands, PartialTransfersFailAndHoldersAreNamed) {
    sim("lossy", {"--drop-upload", "3"});
    sim("held");
    const std::string ports = "COM2=" + path("lossy") + ",COM3=" + path("gone") + ",COM4=" + path("held");

    CliRun r = cli(ports, "upload " + path("part.vtp") + " --port COM2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velotune-cli: Upload incomplete: 177 of 180 settings received; nothing written\n");
    EXPECT_FALSE(fs::exists(path("part.vtp")));

    // Settings the line damaged are never stored: an upload or verify with any
    // is incomplete, and no file is written.
    sim("noisy", {"--damage-replies", "2"});
    r = cli("COM5=" + path("noisy"), "upload " + path("noisy.vtp"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("velotune-cli: Upload incomplete: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" damaged on the line ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; nothing written\n"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("noisy.vtp")));
    ASSERT_TRUE(WritePresetFile(path("modes.vtp"), FactoryModeBank()));
    r = cli("COM5=" + path("noisy"), "verify " + path("modes.vtp"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot verify: Upload incomplete: "), std::string::npos) << r.err;

    sim("gone", {"--vanish-after", "1500"});
    r = cli(ports, "download " + path("modes.vtp") + " --port COM3");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("velotune-cli: Download stopped: the port was lost after ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" of 166 frames.\n"), std::string::npos) << r.err;

    const auto held = ports::PosixSerialPort::open(path("held"), 9600, testing::TestOpenOptions());
    ASSERT_TRUE(held);
    r = cli(ports, "ports");
    EXPECT_NE(r.out.find("COM4\t" + path("held") + "\tin use by "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(PID " + std::to_string(getpid()) + ")"), std::string::npos) << r.out;
}

// Verify uploads into a scratch bank and compares with the file (the
// comparison's rounding rules are tested on their own).
TEST_F(CliDeviceCommands, VerifyComparesTheProcessorWithAFile) {
    ModeBankValues modes = FactoryModeBank();
    modes[1][BandQCell(1, 3)] = 2.7f;
    ASSERT_TRUE(WritePresetFile(path("sent.vtp"), modes));
    sim("same", {"--preset", path("sent.vtp")});
    sim("short", {"--preset", path("sent.vtp"), "--drop-upload", "90"});
    const std::string ports = "COM2=" + path("same") + ",COM3=" + path("short");

    CliRun r = cli(ports, "verify " + path("sent.vtp") + " --port COM2");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "The processor holds all four modes as expected.\n");

    ModeBankValues other = modes;
    other[3][BandGainCell(2, 4)] = 2.5f;
    other[0][cell::kInputLevel] = -6.0f;  // as an EQ import's Preamp sets it; a download never sends it
    ASSERT_TRUE(WritePresetFile(path("other.vtp"), other));
    const std::string before = slurp(path("other.vtp"));
    r = cli(ports, "verify " + path("other.vtp") + " --port COM2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "2 settings differ between the processor and the expected modes:\n"
                     "Mode4(Speech)  Bass Output band 4 gain: expected 2.5 dB, processor 0 dB\n"
                     "not carried by a Download; set live while connected:\n"
                     "Mode1(Music)  Input level: expected -6 dB, processor -10 dB\n");
    EXPECT_EQ(slurp(path("other.vtp")), before);  // the file is only read

    r = cli(ports, "verify " + path("sent.vtp") + " --port COM3");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "velotune-cli: cannot verify: Upload incomplete: 90 of 180 settings received\n");

    // Several ports: one result per port, the report's lines under its port.
    r = cli(ports, "verify " + path("other.vtp") + " --port COM3 --port COM2");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "COM3 " + path("short") + ": cannot verify: Upload incomplete: 90 of 180 settings received\n"
                     "COM2 " + path("same") + ": 2 settings differ between the processor and the expected modes:\n"
                     "  Mode4(Speech)  Bass Output band 4 gain: expected 2.5 dB, processor 0 dB\n"
                     "  not carried by a Download; set live while connected:\n"
                     "  Mode1(Music)  Input level: expected -6 dB, processor -10 dB\n");
    EXPECT_EQ(r.err, "velotune-cli: 2 of 2 ports did not verify\n");
}

// The same through the real ser2net: processors reached by URL.
class Ser2netCliDevice : public CliDeviceCommands {
protected:
    void SetUp() override {
        CliDeviceCommands::SetUp();
        if (!fs::exists(testing::kSer2netProgram)) GTEST_SKIP() << "ser2net is not installed (scripts/install-deps)";
    }
};

// Several --port: every processor at once, each byte-exact, one line each.
// Two are local ptys, two sit behind ser2net (raw and RFC 2217); one of those
// is named by its URL alone and so is entered at the lowest free number.
TEST_F(Ser2netCliDevice, DownloadGoesToEveryPortAtOnce) {
    ModeBankValues modes = FactoryModeBank();
    modes[2][BandGainCell(0, 7)] = -3.5f;
    modes[0][cell::kBassLowPassFrequency] = 2500.0f;
    ASSERT_TRUE(WritePresetFile(path("in.vtp"), modes));
    const std::vector<std::string> names{"ttyA", "ttyB", "ttyC", "ttyD"};
    for (const std::string& name : names) sim(name);
    testing::Ser2net server(dir.string(), {{fs::canonical(path("ttyC")).string(), false},
                                           {fs::canonical(path("ttyD")).string(), true}});
    ASSERT_TRUE(server.ready()) << server.output();
    const std::string ports =
        "COM2=" + path("ttyA") + ",COM3=" + path("ttyB") + ",COM5=" + server.url(1);

    const CliRun r = cli(ports, "download " + path("in.vtp") + " --port COM2 --port 3 --port " + server.url(0) +
                                    " --port COM5");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "COM2 " + path("ttyA") + ": done\nCOM3 " + path("ttyB") + ": done\nCOM1 " + server.url(0) +
                         ": done\nCOM5 " + server.url(1) + ": done\n");

    ParameterStore store;
    store.setBankValues(modes);
    const auto expected = testing::ExpectedDownload(store);
    long long lastStart = 0;
    long long firstEnd = std::numeric_limits<long long>::max();
    for (std::size_t i = 0; i < sims.size(); ++i) {
        auto frames = sims[i]->framesOnce(expected.size() + 2);
        // the handshake first, the round trip behind the end mark last
        ASSERT_EQ(frames.size(), expected.size() + 2) << names[i];
        for (std::size_t f = 0; f < expected.size(); ++f)
            EXPECT_EQ(frames[f + 1].bytes, expected[f]) << names[i] << " frame " << f;
        lastStart = std::max(lastStart, frames[1].us);
        firstEnd = std::min(firstEnd, frames.back().us);
    }
    EXPECT_LT(lastStart, firstEnd) << "the downloads ran one after another, not at once";
}

// A processor that goes away midway costs only its own download; the tool
// says where it stopped, what the silent one did, and exits 1.
TEST_F(CliDeviceCommands, OnePortLostMidwayLeavesTheOthersFinished) {
    ASSERT_TRUE(WritePresetFile(path("in.vtp"), FactoryModeBank()));
    sim("ttyA");
    SpawnedSim& doomed = sim("ttyB");
    sim("ttyC");
    sim("quiet", {"--silent"});
    const std::string ports = "COM2=" + path("ttyA") + ",COM3=" + path("ttyB") + ",COM4=" + path("ttyC") +
                              ",COM5=" + path("quiet");

    CliRun r{};
    std::thread run([&] {
        r = cli(ports, "download " + path("in.vtp") + " --port COM2 --port COM3 --port COM4 --port COM5");
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (doomed.frames().size() < 40 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    doomed.stop();
    run.join();

    EXPECT_EQ(r.status, 1);
    std::istringstream lines(r.out);
    std::string a, b, c, d;
    std::getline(lines, a);
    std::getline(lines, b);
    std::getline(lines, c);
    std::getline(lines, d);
    EXPECT_EQ(a, "COM2 " + path("ttyA") + ": done");
    EXPECT_EQ(b.rfind("COM3 " + path("ttyB") + ": Download stopped: the port was lost after ", 0), 0u) << b;
    EXPECT_NE(b.find(" of 166 frames."), std::string::npos) << b;
    EXPECT_EQ(c, "COM4 " + path("ttyC") + ": done");
    EXPECT_EQ(d, "COM5 " + path("quiet") + ": not answering");
    EXPECT_EQ(r.err, "velotune-cli: 2 of 4 ports did not finish the download\n");
    // the handshake, the download and its round trip
    EXPECT_EQ(sims[0]->framesOnce(168).size(), 168u);
    EXPECT_EQ(sims[2]->framesOnce(168).size(), 168u);
}

}  // namespace
}  // namespace velotune
