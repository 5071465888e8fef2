#pragma once
// The measuring programs' simulated processor: velotune-sim (the tests'
// spawner) in a temporary folder of its own for its pty link and frame log,
// removed when the run ends.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/SpawnedSim.h"

namespace velotune::perf {

namespace fs = std::filesystem;
using testing::BesideMe;
using testing::NowUs;
using testing::SpawnedSim;

class SimulatorRun {
public:
    SimulatorRun(const std::string& program, const std::string& tag)
        : dir_(fs::temp_directory_path() / (tag + "-" + std::to_string(getpid()))),
          tty_((fs::create_directories(dir_), (dir_ / "tty").string())),
          simulator_(tty_, (dir_ / "sim.log").string(), {}, program) {}
    ~SimulatorRun() {
        simulator_.stop();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    bool running() const { return simulator_.ready(); }
    const fs::path& dir() const { return dir_; }
    const std::string& tty() const { return tty_; }
    const SpawnedSim& simulator() const { return simulator_; }

private:
    fs::path dir_;
    std::string tty_;
    SpawnedSim simulator_;
};

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace velotune::perf
