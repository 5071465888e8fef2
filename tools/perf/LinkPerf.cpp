// velotune-link-perf: measures the device link against velotune-sim on a pty.
//
//   1. edit -> frame written, with the change sender idle (p50, p99, max);
//   2. CPU time of this process while connected and idle for 30 s;
//   3. Download wall time against the sum of its prescribed pauses (8400 ms).
// With --many-ports it measures instead velotune-cli's download to 1, 2 and 4
// processors at once (ManyPortsPerf.h).
//
// The simulator runs as a child process, so its CPU time is not counted, and
// logs every frame it receives with a CLOCK_MONOTONIC timestamp, the clock of
// std::chrono::steady_clock here.
//
// usage: velotune-link-perf [--sim PATH] [--samples N] [--idle-seconds S]
//        velotune-link-perf --many-ports [--sim PATH] [--repeats N]

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "perf/ManyPortsPerf.h"
#include "perf/SimulatedLink.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace velotune;
using namespace velotune::perf;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    std::string sim = SimulatorBesideMe();
    int samples = 200;
    int idleSeconds = 30;
    int repeats = 3;
    bool manyPorts = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool valued = i + 1 < argc;
        if (a == "--many-ports") manyPorts = true;
        else if (a == "--sim" && valued) sim = argv[++i];
        else if (a == "--samples" && valued) samples = std::max(1, std::atoi(argv[++i]));
        else if (a == "--idle-seconds" && valued) idleSeconds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--repeats" && valued) repeats = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: velotune-link-perf [--sim PATH] [--samples N] [--idle-seconds S]\n"
                                 "       velotune-link-perf --many-ports [--sim PATH] [--repeats N]\n");
            return 2;
        }
    }
    if (manyPorts) return MeasureManyPortDownloads(sim, BesideMe("velotune-cli"), repeats);

    int status = 0;
    {
        SimulatedLink simulated(sim, "velotune-link-perf");
        if (!simulated.running()) {
            std::fprintf(stderr, "velotune-link-perf: cannot start %s\n", sim.c_str());
            return 1;
        }
        ParameterStore& store = simulated.store();
        link::Link& link = simulated.link();
        if (!link.connect().connected) {
            std::fprintf(stderr, "velotune-link-perf: the simulator did not answer\n");
            return 1;
        }

        // 1. Edit -> frame written. Each edit comes well after the previous
        // frame's pacing pause, at a random point of the sender's idle loop.
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> jitterUs(0, 50000);
        std::vector<double> latencyMs;
        for (int i = 0; i < samples; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(130000 + jitterUs(random)));
            const auto ms = MsToNextLoggedFrame(simulated.log(), [&] {
                store.editCell(cell::kTrebleLevel, (i % 2) ? -6.0f : -6.5f);
            });
            if (ms) latencyMs.push_back(*ms);
        }
        std::printf("edit -> frame written (%zu samples): p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", latencyMs.size(),
                    Percentile(latencyMs, 0.5), Percentile(latencyMs, 0.99), Percentile(latencyMs, 1.0));

        // 2. CPU while connected and idle.
        std::this_thread::sleep_for(200ms);
        const double cpu0 = CpuSeconds();
        const long long wall0 = NowUs();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double cpu = CpuSeconds() - cpu0;
        const double wall = static_cast<double>(NowUs() - wall0) / 1e6;
        std::printf("CPU while connected and idle: %.3f s over %.1f s = %.3f %% of one core\n", cpu, wall,
                    100.0 * cpu / wall);

        // 3. Download wall time.
        const long long d0 = NowUs();
        const link::DownloadReport r = link.download();
        const double downloadMs = static_cast<double>(NowUs() - d0) / 1000.0;
        constexpr double kPausesMs = 50 + 100 + 164 * 50 + 50;
        std::printf("Download: %s, %.1f ms for %.0f ms of pauses = %.4f x\n",
                    r.complete() ? "finished" : "FAILED", downloadMs, kPausesMs, downloadMs / kPausesMs);
        if (!r.complete()) status = 1;
        link.disconnect();
    }
    return status;
}
