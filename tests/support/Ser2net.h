#pragma once
// The real ser2net daemon as a child process, for the network port tests:
// a YAML configuration (ser2net 4 syntax) written to a file, one connection
// per entry, each accepting on 127.0.0.1 at a port that was free when the
// helper started, the daemon run in the foreground (-n) with its log on its
// standard output (-d) going to a file beside the configuration. UUCP lock
// files are left alone (-u): the tests' ptys are nobody else's.
//
// Ready once every accepter listens, read from /proc/net/tcp rather than by
// connecting, because a connection would make ser2net open the serial side.
// Stopped by the PID of the child this helper spawned, which it reaps.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace velotune::testing {

inline constexpr const char* kSer2netProgram = "/usr/sbin/ser2net";

// A TCP port on 127.0.0.1 that nothing listens on right now, or 0.
inline int FreeLocalPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// True when a socket listens on 127.0.0.1:port (IPv4 table of the kernel).
inline bool ListensOnLoopback(int port) {
    std::ifstream in("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (fields >> slot >> local >> remote >> state && local == wanted && state == "0A") return true;
    }
    return false;
}

class Ser2net {
public:
    struct Connection {
        std::string device;                  // the serial side (a pty slave)
        bool rfc2217 = false;                // telnet(rfc2217) accepter, else raw TCP
        std::string settings = "9600n81";    // the line settings ser2net opens it with
        int timeoutSeconds = 0;              // ser2net closes a connection idle this long (0: never)
    };

    // Writes `folder`/ser2net.yaml and starts the daemon. A port taken by
    // someone else between the choice and ser2net's bind costs one more try.
    Ser2net(const std::string& folder, std::vector<Connection> connections)
        : connections_(std::move(connections)), config_(folder + "/ser2net.yaml"), out_(folder + "/ser2net.out") {
        for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
            stop();
            ports_.clear();
            for (std::size_t i = 0; i < connections_.size(); ++i) ports_.push_back(FreeLocalPort());
            writeConfig();
            start();
            ready_ = pid_ > 0 && awaitListening();
        }
    }
    ~Ser2net() { stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    int port(std::size_t i) const { return ports_.at(i); }
    // The port as a URL: tcp://127.0.0.1:PORT or rfc2217://127.0.0.1:PORT.
    std::string url(std::size_t i) const {
        return std::string(connections_.at(i).rfc2217 ? "rfc2217" : "tcp") + "://127.0.0.1:" +
               std::to_string(ports_.at(i));
    }
    // What ser2net logged so far, for a failing test's message.
    std::string output() const {
        std::ifstream in(out_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Ends the daemon with `signal` (SIGKILL: it vanishes without a word) and reaps it.
    void stop(int signal = SIGTERM) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    void writeConfig() const {
        std::ofstream out(config_, std::ios::trunc);
        for (std::size_t i = 0; i < connections_.size(); ++i) {
            const Connection& c = connections_[i];
            out << "connection: &c" << i + 1 << "\n"
                << "  accepter: " << (c.rfc2217 ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1," << ports_[i]
                << "\n"
                << "  timeout: " << c.timeoutSeconds << "\n"
                << "  connector: serialdev," << c.device << "," << c.settings << ",local\n";
        }
    }

    void start() {
        pid_ = SpawnChild({kSer2netProgram, "-n", "-d", "-u", "-c", config_},
                          ChildStreams{"/dev/null", out_, true, true});
    }

    bool awaitListening() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            bool all = true;
            for (int p : ports_) all = all && ListensOnLoopback(p);
            if (all) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // gave up (a port was taken)
                pid_ = -1;
                return false;
            }
            ::usleep(5000);
        }
        return false;
    }

    std::vector<Connection> connections_;
    std::string config_;
    std::string out_;
    std::vector<int> ports_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace velotune::testing
