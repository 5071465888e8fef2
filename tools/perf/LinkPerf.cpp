// velotune-link-perf: measures the device link against velotune-sim on a pty.
//
//   1. edit -> frame written, with the change sender idle (p50, p99, max);
//   2. CPU time of this process while connected and idle for 30 s;
//   3. Download wall time against the sum of its prescribed pauses (8400 ms).
// With --many-ports it measures instead velotune-cli's download to 1, 2 and 4
// processors at once (ManyPortsPerf.h).
//
// With --ser2net it compares instead the same simulator reached three ways in
// one run: its local pty, and through ser2net (/usr/sbin/ser2net, started on
// 127.0.0.1) raw and by RFC 2217: 1. for each, and 3. through ser2net.
//
// The simulator runs as a child process, so its CPU time is not counted, and
// logs every frame it receives with a CLOCK_MONOTONIC timestamp, the clock of
// std::chrono::steady_clock here.
//
// usage: velotune-link-perf [--sim PATH] [--samples N] [--idle-seconds S] [--ser2net]
//        velotune-link-perf --many-ports [--sim PATH] [--repeats N]

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/Ser2net.h"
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

// Edit -> frame written. Each edit comes well after the previous frame's
// pacing pause, at a random point of the sender's idle loop.
void MeasureEditLatency(ParameterStore& store, const SpawnedSim& sim, int samples, const char* label) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> jitterUs(0, 50000);
    std::vector<double> latencyMs;
    for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(130000 + jitterUs(random)));
        const auto ms = sim.msToNextFrame([&] { store.editCell(cell::kTrebleLevel, (i % 2) ? -6.0f : -6.5f); });
        if (ms) latencyMs.push_back(*ms);
    }
    std::printf("%sedit -> frame written (%zu samples): p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", label,
                latencyMs.size(), Percentile(latencyMs, 0.5), Percentile(latencyMs, 0.99),
                Percentile(latencyMs, 1.0));
}

// The bytes of the frames the simulator logged after its first `skip` ones.
std::size_t LoggedBytesAfter(const SpawnedSim& sim, std::size_t skip) {
    const std::vector<testing::LoggedFrame> frames = sim.frames();
    std::size_t bytes = 0;
    for (std::size_t i = skip; i < frames.size(); ++i) bytes += frames[i].bytes.size();
    return bytes;
}

// Download wall time; false when it did not finish. With `sim`, also against
// the pauses plus the frames' time on a 9600-baud line (10 bits a byte),
// which a network port waits out as a local adapter does.
bool MeasureDownload(engine::Link& link, const char* label, const SpawnedSim* sim = nullptr) {
    const std::size_t before = sim ? sim->frames().size() : 0;
    const long long d0 = NowUs();
    const engine::DownloadReport r = link.download();
    const double downloadMs = static_cast<double>(NowUs() - d0) / 1000.0;
    constexpr double kPausesMs = 50 + 100 + 164 * 50 + 50;
    std::printf("%sDownload: %s, %.1f ms for %.0f ms of pauses = %.4f x", label,
                r.complete() ? "finished" : "FAILED", downloadMs, kPausesMs, downloadMs / kPausesMs);
    if (sim) {
        std::this_thread::sleep_for(200ms);  // the last frame logged
        const double lineMs = static_cast<double>(LoggedBytesAfter(*sim, before)) * 10.0 / 9.6;
        std::printf("; pauses + %.0f ms on the line = %.4f x", lineMs, downloadMs / (kPausesMs + lineMs));
    }
    std::printf("\n");
    return r.complete();
}

int RunLocal(const std::string& sim, int samples, int idleSeconds) {
    SimulatedLink simulated(sim, "velotune-link-perf");
    if (!simulated.running()) {
        std::fprintf(stderr, "velotune-link-perf: cannot start %s\n", sim.c_str());
        return 1;
    }
    engine::Link& link = simulated.link();
    if (!link.connect().connected) {
        std::fprintf(stderr, "velotune-link-perf: the simulator did not answer\n");
        return 1;
    }
    MeasureEditLatency(simulated.store(), simulated.simulator(), samples, "");

    // CPU while connected and idle.
    std::this_thread::sleep_for(200ms);
    const double cpu0 = CpuSeconds();
    const long long wall0 = NowUs();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const double cpu = CpuSeconds() - cpu0;
    const double wall = static_cast<double>(NowUs() - wall0) / 1e6;
    std::printf("CPU while connected and idle: %.3f s over %.1f s = %.3f %% of one core\n", cpu, wall,
                100.0 * cpu / wall);

    const bool finished = MeasureDownload(link, "");
    link.disconnect();
    return finished ? 0 : 1;
}

// The simulator's pty, then ser2net raw and by RFC 2217 in front of it, each
// connected in turn by the ordinary port system.
int RunThroughSer2net(const std::string& sim, int samples) {
    SimulatorRun run(sim, "velotune-link-perf");
    if (!run.running()) {
        std::fprintf(stderr, "velotune-link-perf: cannot start %s\n", sim.c_str());
        return 1;
    }
    const std::string pty = fs::canonical(run.tty()).string();
    testing::Ser2net server(run.dir().string(), {{pty, false, "9600n81"}, {pty, true, "9600n81"}});
    if (!server.ready()) {
        std::fprintf(stderr, "velotune-link-perf: ser2net did not start:\n%s", server.output().c_str());
        return 1;
    }
    struct Route {
        std::string label;
        std::string path;
        bool download;
    };
    const std::vector<Route> routes{{"local pty:       ", run.tty(), false},
                                    {"ser2net raw:     ", server.url(0), true},
                                    {"ser2net rfc2217: ", server.url(1), true}};
    int status = 0;
    for (const Route& route : routes) {
        ports::PortMap map;
        map.add(1, route.path);
        ports::SystemPorts ports(map);
        ParameterStore store;
        engine::Link link(store, ports);
        if (!link.connect().connected) {
            std::fprintf(stderr, "velotune-link-perf: no answer through %s\n", route.path.c_str());
            return 1;
        }
        MeasureEditLatency(store, run.simulator(), samples, route.label.c_str());
        if (route.download && !MeasureDownload(link, route.label.c_str(), &run.simulator())) status = 1;
        link.disconnect();
        // ser2net lets go of the pty a moment after the client left; the
        // next connection to the same pty would find it still in use.
        std::this_thread::sleep_for(500ms);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::string sim = testing::BuiltSimulator();
    int samples = 200;
    int idleSeconds = 30;
    int repeats = 3;
    bool ser2net = false;
    bool manyPorts = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool valued = i + 1 < argc;
        if (a == "--ser2net") ser2net = true;
        else if (a == "--many-ports") manyPorts = true;
        else if (a == "--repeats" && valued) repeats = std::max(1, std::atoi(argv[++i]));
        else if (a == "--sim" && valued) sim = argv[++i];
        else if (a == "--samples" && valued) samples = std::max(1, std::atoi(argv[++i]));
        else if (a == "--idle-seconds" && valued) idleSeconds = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr,
                         "usage: velotune-link-perf [--sim PATH] [--samples N] [--idle-seconds S] [--ser2net]\n"
                         "       velotune-link-perf --many-ports [--sim PATH] [--repeats N]\n");
            return 2;
        }
    }
    if (manyPorts) return MeasureManyPortDownloads(sim, BesideMe("velotune-cli"), repeats);
    return ser2net ? RunThroughSer2net(sim, samples) : RunLocal(sim, samples, idleSeconds);
}
