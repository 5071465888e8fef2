// The simulated processor on a real pseudo-terminal, reached through the
// serial layer exactly as the link reaches it; and the velotune-sim program.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ports/PosixSerialPort.h"
#include "support/TestHolderPlaces.h"
#include "sim/ProcessorHost.h"
#include "velotune/Version.h"

// The test's own environment is handed to posix_spawn in Spawn.
extern char** environ;

namespace velotune::sim {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ports::PosixSerialPort;

// Makes a unique temporary folder and deletes it with all of its content when destroyed.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "velotune-sim-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so it needs the writable buffer of pattern.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Arrival {
    Bytes frame;
    // The time of the read that completed the frame, not the time of its first byte.
    Clock::time_point at;
};

// Reads whole frames from the port until `last` has arrived or `limit` passes.
std::vector<Arrival> ReadFrames(ports::SerialPort& port, const Bytes& last, std::chrono::milliseconds limit) {
    std::vector<Arrival> frames;
    Bytes pending;
    const auto deadline = Clock::now() + limit;
    // The loop ends at the deadline or when the latest frame equals last; an earlier frame equal
    // to last does not end it.
    while (Clock::now() < deadline && (frames.empty() || frames.back().frame != last)) {
        // Short waits let the deadline be checked again while the line is quiet.
        if (!port.waitReadable(100ms)) continue;
        std::array<std::uint8_t, 256> chunk{};
        const int n = port.read(chunk);
        // A read error ends the loop, and the frames read so far are returned.
        if (n < 0) break;
        // One timestamp per read: every frame completed by the same chunk shares it.
        const auto now = Clock::now();
        pending.insert(pending.end(), chunk.begin(), chunk.begin() + n);
        // A frame is the byte at index 3 plus 5 bytes long, so at least 4 bytes are needed before
        // its size is known; kHandshake has 1 there, so it is 6 bytes. A partial frame stays in
        // pending for the next read.
        while (pending.size() >= 4 && pending.size() >= pending[3] + 5u) {
            const auto size = static_cast<std::ptrdiff_t>(pending[3] + 5u);
            frames.push_back({Bytes(pending.begin(), pending.begin() + size), now});
            pending.erase(pending.begin(), pending.begin() + size);
        }
    }
    return frames;
}

const Bytes kHandshake{0xAA, 0xAF, 0x0A, 0x01, 0x04, 0x68};
const Bytes kUpload{0xAA, 0xAF, 0x0B, 0x01, 0x05, 0x6A};
const Bytes kUploadEnd{0xAA, 0xAF, 0x0B, 0x01, 0x06, 0x6B};

TEST(SimHost, AnswersOverAPseudoTerminalAndVanishes) {
    TempDir dir;
    HostOptions options;
    options.linkPath = dir.file("ttyProcessor");
    ProcessorHost host(options);
    std::string error;
    // start() fills error on failure, which the assertion prints.
    ASSERT_TRUE(host.start(&error)) << error;
    ASSERT_TRUE(fs::is_symlink(options.linkPath));

    // The link closes and reopens the port; the pty must survive it.
    for (int reopen = 0; reopen < 2; ++reopen) {
        auto port = testing::OpenTestPort(options.linkPath);
        ASSERT_TRUE(port);
        const auto sent = Clock::now();
        ASSERT_TRUE(port->write(kHandshake, 1000ms));
        const auto answer = ReadFrames(*port, kHandshake, 2000ms);
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0].frame, kHandshake);
        // The reply must come no sooner than 20 ms after the request was sent.
        EXPECT_GE(answer[0].at - sent, 20ms);  // answered after a short delay, not at once
    }

    auto port = testing::OpenTestPort(options.linkPath);
    ASSERT_TRUE(port);
    // A Level command for Bass, Mode2: -6 dB.
    ASSERT_TRUE(port->write(Bytes{0xAA, 0xAF, 0x00, 0x04, 0x21, 0xB1, 0x06, 0x00, 0x35}, 1000ms));
    ASSERT_TRUE(port->write(kUpload, 1000ms));
    // The upload is paced, so its limit is 20 s where other reads get 2 s.
    const auto upload = ReadFrames(*port, kUploadEnd, 20s);
    ASSERT_EQ(upload.size(), 182u);
    EXPECT_EQ(upload.front().frame, kUpload);
    EXPECT_EQ(upload.back().frame, kUploadEnd);
    // Paced at least 40 ms apart: the span of 181 gaps tells, whatever the reading jitter.
    EXPECT_GE(upload.back().at - upload.front().at, 181 * 40ms - 20ms);
    // The Level command sent before the upload changed the held mode at index 1.
    EXPECT_EQ(host.modes()[1][cell::kBassLevel], -6.0f);

    // The host sends this report on its own; no request is written first.
    host.reportMode(2);
    const auto report = ReadFrames(*port, Bytes{0xAA, 0xAF, 0x09, 0x01, 0x02, 0x65}, 2000ms);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(host.currentMode(), 2);

    const auto frames = host.receivedFrames();
    // Four frames were taken in: the handshake from each of the two reopen cycles, the Level
    // command and the upload.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].bytes, kHandshake);
    EXPECT_EQ(frames[3].bytes, kUpload);
    // Receive times must never go backwards.
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_LE(frames[i - 1].receivedAt, frames[i].receivedAt);

    // vanish removes the symlink, and an open port then sees its device gone.
    host.vanish();
    EXPECT_TRUE(host.vanished());
    EXPECT_FALSE(fs::exists(fs::symlink_status(options.linkPath)));
    EXPECT_FALSE(port->stillPresent());
}

TEST(SimHost, SilentReportingAndTimedVanish) {
    TempDir dir;
    HostOptions options;
    options.linkPath = dir.file("ttySilent");
    // A silent host records what it receives but answers nothing.
    options.silent = true;
    // A report made before the port is open is lost, as on a real line: leave
    // a loaded machine (sanitizers, parallel tests) time to open it.
    options.reportModeAfterMs = 500;
    options.reportMode = 3;
    options.vanishAfterMs = 1500;
    ProcessorHost host(options);
    ASSERT_TRUE(host.start(nullptr));
    auto port = testing::OpenTestPort(options.linkPath);
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->write(kHandshake, 1000ms));
    // No answer, but the report comes on its own.
    const auto frames = ReadFrames(*port, Bytes{0xAA, 0xAF, 0x09, 0x01, 0x03, 0x66}, 2000ms);
    ASSERT_EQ(frames.size(), 1u);
    // The reported mode number is at byte index 4 of the report frame.
    EXPECT_EQ(frames[0].frame[4], 3);

    const auto deadline = Clock::now() + 5s;
    while (port->stillPresent() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(port->stillPresent());
    EXPECT_TRUE(host.vanished());
    // The unanswered handshake is still recorded.
    EXPECT_EQ(host.receivedFrames().size(), 1u);
}

TEST(SimHost, RefusesWhatIsNotALinkOrNotAFolderAndCleansUp) {
    TempDir dir;
    const std::string file = dir.file("plain");
    std::ofstream(file) << "keep me";
    // A regular file at the link path is refused and left as it was.
    ProcessorHost refused(HostOptions{.linkPath = file});
    std::string error;
    EXPECT_FALSE(refused.start(&error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_regular_file(file));

    // A folder that is not there is said plainly and not made.
    ProcessorHost homeless(HostOptions{.linkPath = dir.file("vt/ttySim")});
    EXPECT_FALSE(homeless.start(&error));
    EXPECT_EQ(error, "folder " + dir.file("vt") + " does not exist");
    EXPECT_FALSE(fs::exists(dir.file("vt")));

    const std::string link = dir.file("ttyStale");
    fs::create_symlink("/nonexistent", link);  // left over from a crashed run
    {
        // A dangling symlink is replaced to point at the host's pty, and the inner scope shows
        // that destroying the host removes it.
        ProcessorHost host(HostOptions{.linkPath = link});
        ASSERT_TRUE(host.start(&error)) << error;
        EXPECT_EQ(fs::read_symlink(link), host.slavePath());
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

struct Piece {
    Bytes data;
    Clock::time_point at;
};

// Every read until `count` bytes have come, with its size and time.
std::vector<Piece> ReadPieces(ports::SerialPort& port, std::size_t count, std::chrono::milliseconds limit) {
    std::vector<Piece> pieces;
    std::size_t total = 0;
    const auto deadline = Clock::now() + limit;
    while (total < count && Clock::now() < deadline) {
        if (!port.waitReadable(20ms)) continue;
        std::array<std::uint8_t, 256> chunk{};
        const int n = port.read(chunk);
        if (n <= 0) continue;
        pieces.push_back({Bytes(chunk.begin(), chunk.begin() + n), Clock::now()});
        total += static_cast<std::size_t>(n);
    }
    return pieces;
}

// A started host in a folder of its own, and the port the program would open on it.
struct HostOnPty {
    // Members are built in declaration order, dir first, so dir exists before the body uses it;
    // destruction runs in reverse, closing the port and stopping the host before the folder is
    // removed.
    explicit HostOnPty(const std::function<void(HostOptions&)>& adjust) {
        HostOptions options;
        options.linkPath = dir.file("tty");
        adjust(options);
        host = std::make_unique<ProcessorHost>(options);
        // When start fails, port stays null, which is why every test asserts on port first.
        if (host->start(nullptr)) port = testing::OpenTestPort(options.linkPath);
    }
    TempDir dir;
    std::unique_ptr<ProcessorHost> host;
    std::unique_ptr<ports::PosixSerialPort> port;
};

// A reply crosses the wire at 9600 baud and is handed over in UART-sized
// pieces, so the program sees split frames; --instant sends it whole.
TEST(SimHost, RepliesComeAtTheLineRateInPieces) {
    // Each check runs once paced at the line rate and once with instant replies.
    for (const bool instant : {false, true}) {
        HostOnPty silent([&](HostOptions& o) {
            o.instant = instant;
            o.silent = true;
        });
        ASSERT_TRUE(silent.port);
        silent.host->reportMode(1);  // 6 bytes: one piece either way
        ASSERT_EQ(ReadPieces(*silent.port, 6, 2000ms).size(), 1u);
        ASSERT_TRUE(silent.port->write(kUpload, 1000ms));  // silent: recorded, not answered
        // A short wait gives a silent host time to send anything it would; the 100 ms read must
        // then find nothing.
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(ReadPieces(*silent.port, 1, 100ms).empty());

        // The upload's first setting frame longer than one piece.
        HostOnPty sim([&](HostOptions& o) { o.instant = instant; });
        ASSERT_TRUE(sim.port);
        ASSERT_TRUE(sim.port->write(kUpload, 1000ms));
        // A host that is not silent first answers the upload with a 6-byte notice.
        ASSERT_EQ(ReadPieces(*sim.port, 6, 2000ms).size(), 1u);  // the start notice
        // Frames come one at a time, each read whole before the next starts.
        // A reader that falls behind (a loaded machine, a sanitizer) finds a
        // frame already whole, so the pacing is judged on the first long
        // frame whose start the reader caught.
        bool sawLongFrame = false;
        bool sawPacedFrame = false;
        // Reads up to 40 frames, stopping at the first long frame when instant, or at the first
        // long frame that came in several pieces when paced.
        for (int frame = 0; frame < 40 && !(instant ? sawLongFrame : sawPacedFrame); ++frame) {
            std::vector<Piece> pieces = ReadPieces(*sim.port, 4, 2000ms);
            ASSERT_FALSE(pieces.empty());
            // The first piece must hold the 4 bytes that give the frame's size.
            ASSERT_GE(pieces[0].data.size(), 4u);
            const std::size_t size = pieces[0].data[3] + 5u;
            const auto rest = ReadPieces(*sim.port, size - pieces[0].data.size(), 2000ms);
            pieces.insert(pieces.end(), rest.begin(), rest.end());
            // Frames of 8 bytes or fewer fit in one piece, so they say nothing about splitting or
            // pacing.
            if (size <= 8) continue;
            sawLongFrame = true;
            if (instant) {
                EXPECT_EQ(pieces.size(), 1u);
                EXPECT_EQ(pieces[0].data.size(), size);
            } else if (pieces.size() >= 2) {
                EXPECT_LE(pieces[0].data.size(), 8u);
                // The last piece comes about (size - 8) ms after the first.
                EXPECT_GE(pieces.back().at - pieces.front().at, std::chrono::milliseconds(size - 8) / 2);
                sawPacedFrame = true;
            }
        }
        EXPECT_TRUE(sawLongFrame);
        if (!instant) {
            EXPECT_TRUE(sawPacedFrame) << "no long frame arrived in pieces";
        }
    }
}

TEST(SimHost, HoldingAndEchoing) {
    // After one frame the host holds: it answers the handshake, then neither answers nor records
    // the upload.
    HostOnPty hung([](HostOptions& o) { o.holdAfterFrames = 1; });
    ASSERT_TRUE(hung.port);
    ASSERT_TRUE(hung.port->write(kHandshake, 1000ms));
    ASSERT_EQ(ReadFrames(*hung.port, kHandshake, 2000ms).size(), 1u);
    ASSERT_TRUE(hung.port->write(kUpload, 1000ms));
    EXPECT_TRUE(ReadPieces(*hung.port, 1, 500ms).empty());  // no answer
    EXPECT_EQ(hung.host->receivedFrames().size(), 1u);       // and nothing taken in

    // An echoing host returns every byte as received, noise included, and the upload after the
    // noise is still recorded as one frame.
    HostOnPty plug([](HostOptions& o) { o.echo = true; });
    ASSERT_TRUE(plug.port);
    const Bytes noise{0x01, 0xAA, 0x13, 0x11};
    ASSERT_TRUE(plug.port->write(noise, 1000ms));
    ASSERT_TRUE(plug.port->write(kUpload, 1000ms));
    Bytes back;
    for (const Piece& p : ReadPieces(*plug.port, noise.size() + kUpload.size(), 2000ms))
        back.insert(back.end(), p.data.begin(), p.data.end());
    Bytes expected = noise;
    expected.insert(expected.end(), kUpload.begin(), kUpload.end());
    EXPECT_EQ(back, expected);
    EXPECT_TRUE(ReadPieces(*plug.port, 1, 300ms).empty());  // nothing but the echo: no upload follows
    EXPECT_EQ(plug.host->receivedFrames().size(), 1u);
}

// ---- the velotune-sim program ------------------------------------------------

struct Child {
    // A pid of -1 means the program could not be started.
    pid_t pid = -1;
    int out = -1;  // its stdout
};

Child Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The strings in all must outlive the spawn call, because argv points into them.
    std::vector<std::string> all{VELOTUNE_SIM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::array<int, 2> pipeEnds{};
    if (::pipe(pipeEnds.data()) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes to the pipe and its stderr to /dev/null; the read end is closed in
    // the child.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    Child child;
    // posix_spawn reports failure through its return value, not through errno.
    if (::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    child.out = pipeEnds[0];
    return child;
}

std::string ReadLine(int fd) {
    std::string line;
    char ch = 0;
    while (::read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
    return line;
}

// The exit status, or 1000 + the signal that ended the program.
int ExitStatus(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // Exit codes run from 0 to 255, so adding 1000 keeps a signal apart from any exit code; -1
    // means waitpid failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST(SimProgram, UsageErrorsAndHelp) {
    TempDir dir;
    const std::string link = dir.file("ttyUsage");
    // Help exits 0, bad or missing options exit 2, and options that parse but cannot be carried
    // out (a missing preset or folder) exit 1.
    const std::vector<std::pair<std::vector<std::string>, int>> cases{
        {{"--help"}, 0},
        {{}, 2},
        {{"--link"}, 2},
        {{"--bogus"}, 2},
        {{"--link", link, "--report-after", "5"}, 2},
        {{"--link", link, "--report-mode", "x"}, 2},
        {{"--link", link, "--vanish-after", "-3"}, 2},
        {{"--link", link, "--drop-upload", "x"}, 2},
        {{"--link", link, "--hold-after"}, 2},
        {{"--link", link, "--preset", dir.file("missing.vtp")}, 1},
        {{"--link", dir.file("missing/ttyUsage")}, 1},
    };
    for (const auto& [args, expected] : cases) {
        const Child child = Spawn(args);
        ASSERT_GT(child.pid, 0);
        std::string all;
        // Output is gathered up to the first empty line or end of file.
        for (std::string line = ReadLine(child.out); !line.empty(); line = ReadLine(child.out)) all += line;
        ::close(child.out);
        EXPECT_EQ(ExitStatus(child.pid), expected) << (args.empty() ? "(none)" : args[0]);
        if (expected == 0) {
            EXPECT_NE(all.find("usage"), std::string::npos);
        }
    }
    // None of the runs may leave the link behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(SimProgram, AnswersVersionWithoutALink) {
    const Child child = Spawn({"--version"});
    ASSERT_GT(child.pid, 0);
    const std::string line = ReadLine(child.out);
    ::close(child.out);
    EXPECT_EQ(ExitStatus(child.pid), 0);
    EXPECT_EQ(line, "velotune-sim " + std::string(kVersion));
}

TEST(SimProgram, LogsFramesAndObeysSignals) {
    TempDir dir;
    const std::string link = dir.file("ttySim");
    const std::string log = dir.file("frames.log");
    const Child child = Spawn({"--link", link, "--log", log, "--report-mode", "1"});
    ASSERT_GT(child.pid, 0);
    // The program prints "ready" and the link path once the link exists.
    EXPECT_EQ(ReadLine(child.out), "ready " + link);
    ::close(child.out);

    auto port = testing::OpenTestPort(link);
    ASSERT_TRUE(port);
    // The count on the same clock's epoch that the log's timestamps are checked against.
    const auto before = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
    ASSERT_TRUE(port->write(kHandshake, 1000ms));
    ASSERT_EQ(ReadFrames(*port, kHandshake, 2000ms).size(), 1u);
    ::kill(child.pid, SIGUSR2);
    ASSERT_EQ(ReadFrames(*port, Bytes{0xAA, 0xAF, 0x09, 0x01, 0x01, 0x64}, 2000ms).size(), 1u);

    std::ifstream in(log);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    std::istringstream fields(line);
    long long micros = 0;
    std::string rest;
    fields >> micros;
    std::getline(fields, rest);
    // Each log line is a microsecond timestamp followed by the frame's bytes in uppercase hex,
    // separated by spaces.
    EXPECT_EQ(rest, " AA AF 0A 01 04 68");
    EXPECT_GE(micros, before.count());
    // The logged time lies between the send and 2 s after it.
    EXPECT_LT(micros, before.count() + 2'000'000);

    ::kill(child.pid, SIGUSR1);
    const auto deadline = Clock::now() + 5s;
    while (port->stillPresent() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(port->stillPresent());
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    ::kill(child.pid, SIGTERM);
    EXPECT_EQ(ExitStatus(child.pid), 0);
}

TEST(SimProgram, TerminationRemovesTheLink) {
    TempDir dir;
    const std::string link = dir.file("ttyTerm");
    const Child child = Spawn({"--link", link, "--silent"});
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(ReadLine(child.out), "ready " + link);
    ::close(child.out);
    EXPECT_TRUE(fs::is_symlink(link));
    ::kill(child.pid, SIGINT);
    EXPECT_EQ(ExitStatus(child.pid), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

}  // namespace
}  // namespace velotune::sim
