#pragma once
// velotune-sim as a child process on a pty of its own, for the integration
// tests and the measuring programs: spawned with --link and --log, ready once
// it prints "ready PATH", ended with SIGTERM. It logs every frame it receives
// with a CLOCK_MONOTONIC timestamp (the clock of std::chrono::steady_clock),
// so a pause or a latency is read off its log; being another process, its CPU
// time is not counted as ours.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/FakePort.h"

namespace velotune::testing {

using Bytes = std::vector<std::uint8_t>;

struct LoggedFrame {
    long long us;  // CLOCK_MONOTONIC microseconds, as steady_clock
    Bytes bytes;
};

inline long long NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A program of the build beside the running one.
inline std::string BesideMe(const std::string& program) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / program).string();
}

// The simulator of this build: the tests are told its path, a measuring
// program finds it beside itself.
inline std::string BuiltSimulator() {
#ifdef VELOTUNE_SIM_PATH
    return VELOTUNE_SIM_PATH;
#else
    return BesideMe("velotune-sim");
#endif
}

class SpawnedSim {
public:
    // `extra` are further options (--silent, --vanish-after MS, ...).
    SpawnedSim(const std::string& linkPath, const std::string& logPath, std::vector<std::string> extra = {},
               const std::string& program = BuiltSimulator())
        : log_(logPath) {
        std::vector<std::string> args{program, "--link", linkPath, "--log", logPath};
        args.insert(args.end(), extra.begin(), extra.end());
        // Its standard output goes to a file beside the log, read for "ready".
        const std::string outPath = logPath + ".out";
        pid_ = SpawnChild(std::move(args), ChildStreams{"", outPath});
        ready_ = pid_ > 0 && awaitReady(outPath);
    }
    ~SpawnedSim() { stop(); }
    SpawnedSim(const SpawnedSim&) = delete;
    SpawnedSim& operator=(const SpawnedSim&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    const std::string& logPath() const { return log_; }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // Frames the simulator has logged so far: one line each, its time and
    // its bytes in hex.
    std::vector<LoggedFrame> frames() const {
        std::vector<LoggedFrame> out;
        std::ifstream in(log_);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            LoggedFrame f{};
            if (!(fields >> f.us)) continue;
            std::string hex;
            while (fields >> hex) f.bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
            out.push_back(f);
        }
        return out;
    }

    // Frames once `count` are logged, or what is logged after `timeout`. A
    // sender is done when its last frame has left, not when the simulator
    // has read it: a slow simulator may still have frames in the line's
    // buffer.
    std::vector<LoggedFrame> framesOnce(std::size_t count,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        auto out = frames();
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            usleep(20000);
            out = frames();
        }
        return out;
    }

    // Runs `act`, then returns the time (ms) until a frame not logged before
    // it; nothing within `timeout` gives no value.
    template <class Act>
    std::optional<double> msToNextFrame(Act&& act,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(1)) const {
        const std::size_t before = frames().size();
        const long long actedAt = NowUs();
        act();
        const long long deadline = actedAt + std::chrono::microseconds(timeout).count();
        std::vector<LoggedFrame> now;
        while ((now = frames()).size() <= before && NowUs() < deadline) usleep(1000);
        if (now.size() <= before) return std::nullopt;
        return static_cast<double>(now[before].us - actedAt) / 1000.0;
    }

private:
    static bool awaitReady(const std::string& outPath) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(outPath);
            std::string line;
            if (std::getline(in, line) && line.rfind("ready ", 0) == 0 && !in.eof()) return true;
            usleep(5000);
        }
        return false;
    }

    std::string log_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace velotune::testing
