// The link to a processor behind the real ser2net daemon on 127.0.0.1: the
// simulated processor on a pty, ser2net serving that pty raw and by RFC 2217,
// the program connecting by URL through the ordinary port system.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

#include "support/DownloadFrames.h"
#include "support/DownloadPauses.h"
#include "engine/Link.h"
#include "ports/SystemPorts.h"
#include "support/Ser2net.h"
#include "support/SimFolderTest.h"
#include "support/SpawnedSim.h"
#include "ports/PosixSerialPort.h"
#include "support/TestHolderPlaces.h"
#include "model/PresetFile.h"
#include "sim/ProcessorFrames.h"

namespace velotune::engine {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::NowUs;
using testing::Ser2net;
using testing::SpawnedSim;

namespace fs = std::filesystem;

constexpr int kPort = 7;

// The line settings the pty has now, read through a descriptor of our own.
termios LineOf(const std::string& tty) {
    termios t{};
    const int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << tty;
    if (fd >= 0) {
        EXPECT_EQ(::tcgetattr(fd, &t), 0);
        ::close(fd);
    }
    return t;
}

class Ser2netLink : public testing::SimFolderTest {
protected:
    void SetUp() override {
        SimFolderTest::SetUp();
        if (!fs::exists(testing::kSer2netProgram)) GTEST_SKIP() << "ser2net is not installed (scripts/install-deps)";
    }
    void TearDown() override {
        link.reset();
        server.reset();
        SimFolderTest::TearDown();
    }

    // A simulator and ser2net serving its pty: connection 0 raw, opening the
    // line at 19200 8N1; connection 1 by RFC 2217, opening it at 4800 7E2,
    // which the client must change to 9600 8N1.
    SpawnedSim& serve(std::vector<std::string> simOptions = {}) {
        SpawnedSim& proc = sim("tty", std::move(simOptions));
        pty = fs::canonical(path("tty")).string();
        server = std::make_unique<Ser2net>(dir.string(), std::vector<Ser2net::Connection>{
                                                             {pty, false, "19200n81"}, {pty, true, "4800e72"}});
        EXPECT_TRUE(server->ready()) << server->output();
        return proc;
    }

    Link& makeLink(const std::string& url, std::chrono::milliseconds connectTime = ports::kNetworkConnectTime) {
        ports::PortMap map;
        map.add(kPort, url);
        system = std::make_unique<ports::SystemPorts>(map, testing::TestHolderPlaces(), connectTime);
        link = std::make_unique<Link>(store, *system);
        link->setNoticeHandler([this] { ++notices; });
        return *link;
    }

    ParameterStore store;
    std::string pty;
    std::unique_ptr<Ser2net> server;
    std::unique_ptr<ports::SystemPorts> system;
    std::unique_ptr<Link> link;
    std::atomic<int> notices{0};
};

// The stored modes bit for bit.
Bytes BankBytes(const ModeBankValues& bank) {
    Bytes out(sizeof bank);
    std::memcpy(out.data(), &bank, sizeof bank);
    return out;
}

struct Kind {
    const char* name;
    bool rfc2217;
};

// So that the test list names the kind rather than its bytes.
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class Ser2netLinkKinds : public Ser2netLink, public ::testing::WithParamInterface<Kind> {};

// Connect, an Upload whose frames carry 0xFF bytes, a Recall and a Download,
// each arriving exactly as over a local line.
TEST_P(Ser2netLinkKinds, ConnectUploadRecallAndDownloadArriveExactly) {
    ModeBankValues modes = FactoryModeBank();
    // Thresholds travel as raw floats: about -32 dB, with 0xFF bytes.
    modes[1][cell::kTrebleLimiterThreshold] = std::bit_cast<float>(0xC1FFFFFFu);
    modes[3][cell::kBassLimiterThreshold] = std::bit_cast<float>(0xC1FF00FFu);
    int iacs = 0;
    for (const sim::Bytes& frame : sim::UploadSettingFrames(modes))
        for (std::uint8_t b : frame) iacs += b == 0xFF;
    ASSERT_GE(iacs, 4) << "the upload must put 0xFF bytes on the line";
    ASSERT_TRUE(WritePresetFile(path("modes.vtp"), modes));
    SpawnedSim& proc = serve({"--preset", path("modes.vtp")});
    Link& l = makeLink(server->url(GetParam().rfc2217 ? 1 : 0));

    ASSERT_TRUE(l.connect().connected) << server->output();
    EXPECT_EQ(l.openPortNumber(), kPort);
    const termios line = LineOf(pty);
    EXPECT_EQ(::cfgetospeed(&line), GetParam().rfc2217 ? B9600 : B19200);  // raw: the server's settings apply
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);

    l.requestUpload();
    for (int i = 0; i < 1000 && l.uploadState() != UploadState::Finished; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(l.uploadState(), UploadState::Finished);
    EXPECT_EQ(BankBytes(store.bankValues()), BankBytes(modes));


    store.recallMode(2);
    ASSERT_EQ(l.writeModeRecall(2), Delivery::Confirmed);
    std::this_thread::sleep_for(100ms);
    auto frames = proc.frames();
    ASSERT_EQ(frames.size(), 4u);  // the handshake, the upload request, the recall and its round trip
    EXPECT_EQ(frames[2].bytes, (Bytes{0xAA, 0xAF, 0x09, 0x01, 0x02, 0x65}));

    const long long start = NowUs();
    ASSERT_TRUE(l.download().complete());
    const long long wallMs = (NowUs() - start) / 1000;
    std::this_thread::sleep_for(100ms);
    frames = proc.frames();
    ASSERT_EQ(frames.size(), 4u + 166u + 1u);  // and the round trip behind the end mark
    frames.erase(frames.begin(), frames.begin() + 4);
    const auto expected = testing::ExpectedDownload(store);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(frames[i].bytes, expected[i]) << "frame " << i;
    testing::ExpectDownloadPauses(frames);
    // The pauses, and each frame's time on the server's 9600-baud line.
    EXPECT_GE(wallMs, 8400);
    EXPECT_LT(wallMs, 8400 * 1.5);
    std::printf("Download through ser2net (%s): %lld ms\n", GetParam().name, wallMs);
}

INSTANTIATE_TEST_SUITE_P(Ser2net, Ser2netLinkKinds, ::testing::Values(Kind{"raw", false}, Kind{"rfc2217", true}),
                         [](const auto& kind) { return std::string(kind.param.name); });

// ser2net dying mid-Download is a lost port, told with how far it got, and
// leaves nothing to wait for.
TEST_F(Ser2netLink, ServerKilledMidDownloadStopsItAsALostPort) {
    SpawnedSim& proc = serve();
    Link& l = makeLink(server->url(1));
    ASSERT_TRUE(l.connect().connected);
    std::jthread killer([&] {
        std::this_thread::sleep_for(1500ms);
        server->stop(SIGKILL);
    });
    const long long start = NowUs();
    const DownloadReport r = l.download();
    const long long tookMs = (NowUs() - start) / 1000;
    EXPECT_EQ(r.result, DownloadResult::PortLost);
    EXPECT_GT(r.framesSent, 10);
    EXPECT_LT(r.framesSent, 166);
    EXPECT_LT(tookMs, 3000);
    EXPECT_FALSE(l.connected());
    EXPECT_LT(proc.frames().size(), 167u);
    const long long before = NowUs();
    l.disconnect();
    EXPECT_LT((NowUs() - before) / 1000, 1000);
}

// The server closing an idle connection is a lost port, noticed without
// waiting for keep-alive.
TEST_F(Ser2netLink, ServerGoneWhileIdleIsNoticedAtOnce) {
    serve();
    Link& l = makeLink(server->url(0));
    ASSERT_TRUE(l.connect().connected);
    const long long before = NowUs();
    server->stop();
    while (l.connected() && NowUs() - before < 2'000'000) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(l.connected());
    EXPECT_LT((NowUs() - before) / 1000, 500);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(notices.load(), 1);
}

// ser2net's `timeout` closes a connection that carried nothing for a while,
// as an idle window's does: the port connects again at once, says so, and
// the next frame goes out as if nothing had happened.
TEST_F(Ser2netLink, AnIdleConnectionTheServerTimedOutIsOpenedAgain) {
    sim("tty");
    pty = fs::canonical(path("tty")).string();
    server = std::make_unique<Ser2net>(dir.string(), std::vector<Ser2net::Connection>{{pty, false, "9600n81", 2},
                                                                                      {pty, true, "9600n81", 2}});
    ASSERT_TRUE(server->ready()) << server->output();
    for (std::size_t i : {0u, 1u}) {
        SCOPED_TRACE(server->url(i));
        Link& l = makeLink(server->url(i));
        ASSERT_TRUE(l.connect().connected);
        const int before = notices.load();
        std::this_thread::sleep_for(3500ms);
        EXPECT_TRUE(l.connected());
        EXPECT_EQ(l.reconnections(), 1u);
        EXPECT_EQ(notices.load(), before + 1);  // the reconnection, no loss
        EXPECT_EQ(l.writeModeRecall(1), Delivery::Confirmed);
        l.disconnect();
        std::this_thread::sleep_for(500ms);  // ser2net lets go of the pty a moment after a client leaves
    }
}

// A local port that takes no connection: it listens, but its queue of
// connections not yet accepted is full, so a further SYN goes unanswered as
// it would to a host that has vanished.
class Blackhole {
public:
    Blackhole() {
        listener_ = Socket();
        sockaddr_in a = Loopback(0);
        socklen_t size = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        for (int& fd : fillers_) {
            fd = Socket();
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            const sockaddr_in to = Loopback(port_);
            ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        std::this_thread::sleep_for(20ms);  // the fillers' handshakes complete
    }
    ~Blackhole() {
        for (int fd : fillers_) ::close(fd);
        ::close(listener_);
    }
    Blackhole(const Blackhole&) = delete;
    Blackhole& operator=(const Blackhole&) = delete;
    int port() const { return port_; }

private:
    static int Socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
    static sockaddr_in Loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        return a;
    }
    int listener_ = -1;
    int fillers_[2] = {-1, -1};
    int port_ = 0;
};

// A refused port and a server that never answers fail Connect with the
// reason, within the time given.
TEST_F(Ser2netLink, RefusedAndSilentAddressesFailConnectWithTheReason) {
    const int closed = testing::FreeLocalPort();
    ASSERT_GT(closed, 0);
    const Blackhole hole;
    ASSERT_GT(hole.port(), 0);
    const std::string silent = "127.0.0.1:" + std::to_string(hole.port());
    struct Case {
        std::string url;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"tcp://127.0.0.1:" + std::to_string(closed), "connection refused by 127.0.0.1:" + std::to_string(closed)},
        {"rfc2217://" + silent, "no answer from " + silent + " within 300 ms"},
    };
    for (const Case& c : cases) {
        Link& l = makeLink(c.url, 300ms);
        const long long start = NowUs();
        const ConnectResult r = l.connect();
        EXPECT_LT((NowUs() - start) / 1000, 1000) << c.url;
        EXPECT_FALSE(r.connected);
        ASSERT_EQ(r.attempts.size(), 1u) << c.url;
        EXPECT_EQ(r.attempts[0].outcome, PortAttempt::Outcome::OpenFailed) << c.url;
        EXPECT_EQ(r.attempts[0].detail, c.reason) << c.url;
    }

    // As the user reads it.
    const std::string out = path("cli.err");
    const std::string command = "VELOTUNE_PORTS='COM7=tcp://127.0.0.1:" + std::to_string(closed) +
                                "' " VELOTUNE_CLI_PATH " probe 2>" + out + " >/dev/null </dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
    std::ifstream in(out);
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string port = "127.0.0.1:" + std::to_string(closed);
    EXPECT_EQ(err, "velotune-cli: Connect Fail! COM7 (tcp://" + port + "): cannot be opened: connection refused by " +
                       port + "\n");
}

// A server that takes the connection while nothing answers on its serial
// side is a processor that does not answer.
TEST_F(Ser2netLink, ASilentSerialSideFailsConnectAsASilentProcessor) {
    serve({"--silent"});
    for (std::size_t i : {0u, 1u}) {
        Link& l = makeLink(server->url(i));
        const ConnectResult r = l.connect();
        EXPECT_FALSE(r.connected);
        ASSERT_EQ(r.attempts.size(), 1u);
        EXPECT_EQ(r.attempts[0].outcome, PortAttempt::Outcome::NoAnswer) << server->url(i);
    }
}

}  // namespace
}  // namespace velotune::engine
