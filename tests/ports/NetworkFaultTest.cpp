// Network ports against servers that misbehave, all on 127.0.0.1: small
// servers of the test's own (one that closes at once, a Telnet server behind
// tcp://, a flood of Telnet commands, an endless stream) and socat as a bridge
// that takes one client at a time or stops in the middle of a Download.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"
#include "engine/Link.h"
#include "ports/SystemPorts.h"
#include "support/Ser2net.h"
#include "support/SimFolderTest.h"
#include "ports/PosixSerialPort.h"
#include "support/TestHolderPlaces.h"
#include "model/PresetFile.h"

namespace velotune::ports {
namespace {

using namespace std::chrono_literals;
using testing::NowUs;
namespace fs = std::filesystem;

constexpr const char* kSocat = "/usr/bin/socat";

// What a server does with each connection it takes: `send` returns the next
// bytes to send (empty: nothing more), and the server reads and drops what
// the client says. A null `send` closes the connection at once.
using Script = std::function<std::vector<std::uint8_t>()>;

class ScriptedServer {
public:
    explicit ScriptedServer(Script script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
    }
    ~ScriptedServer() {
        thread_ = {};
        ::close(listener_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    int accepted() const { return accepted_.load(); }

private:
    void serve(std::stop_token stop) {
        int client = -1;
        while (!stop.stop_requested()) {
            const short events = client >= 0 ? POLLIN | POLLOUT : 0;
            pollfd p[2] = {{listener_, POLLIN, 0}, {client, events, 0}};
            ::poll(p, 2, 20);
            if (p[0].revents & POLLIN) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd >= 0) {
                    ++accepted_;
                    if (client >= 0) ::close(client);
                    client = script_ ? fd : -1;
                    if (!script_) ::close(fd);
                }
            }
            if (client < 0) continue;
            if (p[1].revents & POLLIN) {
                std::uint8_t drop[512];
                if (::recv(client, drop, sizeof drop, 0) == 0) {
                    ::close(client);
                    client = -1;
                    continue;
                }
            }
            if (p[1].revents & POLLOUT) {
                if (pending_.empty()) pending_ = script_();
                if (!pending_.empty()) {
                    const ssize_t n = ::send(client, pending_.data(), pending_.size(), MSG_NOSIGNAL);
                    if (n > 0) pending_.erase(pending_.begin(), pending_.begin() + n);
                }
            }
        }
        if (client >= 0) ::close(client);
    }

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::vector<std::uint8_t> pending_;
    std::jthread thread_;
};

long ResidentKilobytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

class NetworkFaults : public testing::SimFolderTest {
protected:
    engine::Link& makeLink(const std::string& url, std::chrono::milliseconds connectTime = kNetworkConnectTime) {
        PortMap map;
        map.add(7, url);
        system = std::make_unique<SystemPorts>(map, testing::TestHolderPlaces(), connectTime);
        link = std::make_unique<engine::Link>(store, *system, engine::LinkOptions{connectTime});
        return *link;
    }
    void TearDown() override {
        link.reset();
        SimFolderTest::TearDown();
    }

    ParameterStore store;
    std::unique_ptr<SystemPorts> system;
    std::unique_ptr<engine::Link> link;
};

// Each server takes exactly one connection (nothing probes it first), and
// Connect ends within its time with what happened, whatever arrives.
TEST_F(NetworkFaults, HostileServersFailConnectInTimeWithWhatHappened) {
    const std::vector<std::uint8_t> announce{0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01};
    std::vector<std::uint8_t> flood;
    for (int i = 0; i < 1000; ++i)
        for (std::uint8_t b : {0xFF, 0xFD, 0x18, 0xFF, 0xFB, 0x05}) flood.push_back(b);
    const std::vector<std::uint8_t> garbage(64 * 1024, 0x55);
    struct Case {
        const char* name;
        Script script;
        const char* scheme;
        std::string reason;  // after the server's address
    };
    const std::vector<Case> cases{
        {"raw server that closes at once", nullptr, "tcp://", "connection closed by "},
        {"Telnet server behind tcp://", [&, sent = false]() mutable {
             return std::exchange(sent, true) ? std::vector<std::uint8_t>{} : announce;
         },
         "tcp://", "this port speaks Telnet/RFC 2217: use rfc2217://"},
        {"a flood of Telnet commands", [&] { return flood; }, "rfc2217://", "no RFC 2217 answer from "},
        {"an endless stream", [&] { return garbage; }, "tcp://", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        engine::Link& l = makeLink(c.scheme + server.address(), 500ms);
        const long rssBefore = ResidentKilobytes();
        const long long start = NowUs();
        const engine::ConnectResult r = l.connect();
        const long long tookMs = (NowUs() - start) / 1000;
        EXPECT_FALSE(r.connected);
        EXPECT_EQ(server.accepted(), 1);
        ASSERT_EQ(r.attempts.size(), 1u);
        if (c.reason.empty()) {
            EXPECT_EQ(r.attempts[0].outcome, engine::PortAttempt::Outcome::NoAnswer);
            EXPECT_LT(tookMs, 1500);
        } else {
            EXPECT_EQ(r.attempts[0].outcome, engine::PortAttempt::Outcome::OpenFailed);
            EXPECT_EQ(r.attempts[0].detail.rfind(c.reason + server.address(), 0), 0u) << r.attempts[0].detail;
            EXPECT_LT(tookMs, c.script ? 1500 : 400);
        }
        // Bounded, whatever the server sends: an unbounded reader grew by
        // gigabytes here. The margin leaves room for a sanitizer's own books.
        EXPECT_LT(ResidentKilobytes() - rssBefore, 32 * 1024);
        if (std::string(c.name) == "a flood of Telnet commands") {
            EXPECT_EQ(r.attempts[0].detail, "no RFC 2217 answer from " + server.address() +
                                                " within 500 ms: the server sent only Telnet negotiation");
        }
    }
}

// An Upload through tcp:// to a Telnet server writes no file.
TEST_F(NetworkFaults, AnUploadFromATelnetServerByRawUrlWritesNothing) {
    ScriptedServer server([sent = false]() mutable {
        return std::exchange(sent, true) ? std::vector<std::uint8_t>{}
                                         : std::vector<std::uint8_t>{0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03};
    });
    const std::string command = "VELOTUNE_PORTS='COM7=tcp://" + server.address() + "' " VELOTUNE_CLI_PATH
                                " upload " + path("out.vtp") + " 2>" + path("err") + " >/dev/null </dev/null";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    std::ifstream in(path("err"));
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(err, "velotune-cli: Connect Fail! COM7 (tcp://" + server.address() +
                       "): cannot be opened: this port speaks Telnet/RFC 2217: use rfc2217://" + server.address() +
                       "\n");
    EXPECT_FALSE(fs::exists(path("out.vtp")));
}

// socat bridging the simulator's pty to one TCP client at a time.
class SocatBridge {
public:
    explicit SocatBridge(const std::string& tty) {
        port_ = testing::FreeLocalPort();
        pid_ = testing::SpawnChild({kSocat, "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr",
                                    "FILE:" + tty + ",rawer"});
        for (int i = 0; i < 200 && pid_ > 0 && !testing::ListensOnLoopback(port_); ++i)
            std::this_thread::sleep_for(10ms);
    }
    ~SocatBridge() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    SocatBridge(const SocatBridge&) = delete;
    SocatBridge& operator=(const SocatBridge&) = delete;
    bool ready() const { return pid_ > 0 && testing::ListensOnLoopback(port_); }
    std::string url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    pid_t pid() const { return pid_; }

private:
    int port_ = 0;
    pid_t pid_ = -1;
};

// A bridge that takes one client (socat without fork) is not used up by a
// probe: the one connection Connect makes is the one it uses.
TEST_F(NetworkFaults, AOneClientBridgeServesTheConnect) {
    if (!fs::exists(kSocat)) GTEST_SKIP() << "socat is not installed (scripts/install-deps)";
    sim("tty");
    SocatBridge bridge(path("tty"));
    ASSERT_TRUE(bridge.ready());
    engine::Link& l = makeLink(bridge.url());
    const engine::ConnectResult r = l.connect();
    ASSERT_TRUE(r.connected) << (r.attempts.empty() ? "" : r.attempts[0].detail);
    EXPECT_EQ(l.writeModeRecall(1), engine::Delivery::Confirmed);
}

// A bridge stopped in the middle of a Download takes the frames into its
// kernel's buffer and passes none on: the Download is not reported done.
TEST_F(NetworkFaults, ADownloadThroughAStoppedBridgeIsNotReportedDone) {
    if (!fs::exists(kSocat)) GTEST_SKIP() << "socat is not installed (scripts/install-deps)";
    sim("tty");
    SocatBridge bridge(path("tty"));
    ASSERT_TRUE(bridge.ready());
    ASSERT_TRUE(WritePresetFile(path("modes.vtp"), FactoryModeBank()));
    const pid_t cli = testing::SpawnChild(
        {"/usr/bin/env", "VELOTUNE_PORTS=COM7=" + bridge.url(), VELOTUNE_CLI_PATH, "download", path("modes.vtp")},
        {"/dev/null", path("err"), true});
    ASSERT_GT(cli, 0);
    std::this_thread::sleep_for(4s);
    ::kill(bridge.pid(), SIGSTOP);
    int status = 0;
    ::waitpid(cli, &status, 0);
    ::kill(bridge.pid(), SIGCONT);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    std::ifstream in(path("err"));
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(err, "velotune-cli: Download not confirmed: the processor did not answer within 2 s of the last "
                   "frame; the port may have held frames back, so the processor may have missed settings. Run "
                   "Verify.\n");
}

}  // namespace
}  // namespace velotune::ports
