#pragma once
// The simulated processor as a child process for the measuring programs: it
// logs every frame it receives with a CLOCK_MONOTONIC timestamp (the clock of
// std::chrono::steady_clock), so a latency is read off its log. Being another
// process, its CPU time is not counted.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velotune::perf {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline long long NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Timestamps (us) of the frames in the simulator's log.
inline std::vector<long long> LoggedTimes(const std::string& log) {
    std::vector<long long> out;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        try {
            out.push_back(std::stoll(line));
        } catch (...) {
        }
    }
    return out;
}

class Simulator {
public:
    Simulator(const std::string& program, const std::string& link, const std::string& log) {
        std::vector<std::string> args{program, "--link", link, "--log", log};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 500 && pid_ > 0 && !fs::exists(link); ++i) std::this_thread::sleep_for(10ms);
    }
    ~Simulator() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// A simulator run in a temporary folder of its own (the pty link and the
// frame log), removed when the run ends.
class SimulatorRun {
public:
    SimulatorRun(const std::string& program, const std::string& tag)
        : dir_(fs::temp_directory_path() / (tag + "-" + std::to_string(getpid()))),
          tty_((fs::create_directories(dir_), (dir_ / "tty").string())),
          log_((dir_ / "sim.log").string()),
          simulator_(program, tty_, log_) {}
    ~SimulatorRun() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    bool running() const { return simulator_.running(); }
    const fs::path& dir() const { return dir_; }
    const std::string& tty() const { return tty_; }
    const std::string& log() const { return log_; }

private:
    fs::path dir_;
    std::string tty_;
    std::string log_;
    Simulator simulator_;
};

// A program of the build beside the running one.
inline std::string BesideMe(const std::string& program) {
    return (fs::path(fs::read_symlink("/proc/self/exe")).parent_path() / program).string();
}

inline std::string SimulatorBesideMe() { return BesideMe("velotune-sim"); }

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Runs `act`, then returns the time (ms) until the simulator logs a frame it
// had not logged before; nothing within a second gives no value.
template <class Act>
std::optional<double> MsToNextLoggedFrame(const std::string& log, Act&& act) {
    const std::size_t before = LoggedTimes(log).size();
    const long long actedAt = NowUs();
    act();
    std::vector<long long> times;
    while ((times = LoggedTimes(log)).size() <= before && NowUs() - actedAt < 1'000'000)
        std::this_thread::sleep_for(1ms);
    if (times.size() <= before) return std::nullopt;
    return static_cast<double>(times[before] - actedAt) / 1000.0;
}

}  // namespace velotune::perf
