/*
 * Times velotune-cli downloading one preset to 1, 2 and then 4 simulated processors at once, and
 * prints each count's median against the one-port median. Four simulator runs start first, each on
 * a pty in a temporary folder of its own, and the CLI writes a defaults preset to a temporary
 * file. For each count the CLI runs `repeats` times, with VELOTUNE_PORTS mapping COM1..COMn to the
 * first n ptys and one --port option per name. RunQuietly spawns each run and waits for it. A
 * failed run sets the status to 1, but the measuring goes on.
 */
#include "perf/ManyPortsPerf.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "perf/SimulatorRun.h"

namespace velotune::perf {

namespace {

// Runs `args` with `ports` as VELOTUNE_PORTS and its output thrown away;
// its exit status, or -1.
int RunQuietly(std::vector<std::string> args, const std::string& ports) {
    // argv points into the strings of `args`, which is why `args` is taken by value and must
    // outlive the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string variable = "VELOTUNE_PORTS=" + ports;
    // The child's environment holds VELOTUNE_PORTS alone; none of this process's variables pass
    // on.
    std::vector<char*> env{variable.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path and does not search PATH; it returns an error number
    // rather than setting errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A failed wait or a child ended by a signal gives -1, the same as a failed spawn.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

int MeasureManyPortDownloads(const std::string& simulator, const std::string& cli, int repeats) {
    constexpr int kCounts[] = {1, 2, 4};
    std::vector<std::unique_ptr<SimulatorRun>> sims;
    // Four runs cover the largest count and are shared by every count, the first n serving count
    // n; the index in the tag keeps their folders (tag plus pid) apart.
    for (int i = 0; i < 4; ++i) {
        sims.push_back(std::make_unique<SimulatorRun>(simulator, "velotune-many-ports-" + std::to_string(i)));
        if (!sims.back()->running()) {
            std::fprintf(stderr, "velotune-link-perf: cannot start %s\n", simulator.c_str());
            return 1;
        }
    }
    const std::string preset =
        (fs::temp_directory_path() / ("velotune-many-ports-" + std::to_string(getpid()) + ".vtp")).string();
    // An empty ports string still sets VELOTUNE_PORTS, to nothing.
    if (RunQuietly({cli, "defaults", preset}, "") != 0) {
        std::fprintf(stderr, "velotune-link-perf: cannot run %s\n", cli.c_str());
        return 1;
    }

    int status = 0;
    double oneMs = 0;
    for (int count : kCounts) {
        std::string ports;
        std::vector<std::string> args{cli, "download", preset};
        for (int i = 0; i < count; ++i) {
            // For count 2: ports becomes "COM1=<tty 0>,COM2=<tty 1>" and args gains "--port COM1
            // --port COM2".
            ports += (i ? ",COM" : "COM") + std::to_string(i + 1) + "=" + sims[static_cast<std::size_t>(i)]->tty();
            args.insert(args.end(), {"--port", "COM" + std::to_string(i + 1)});
        }
        std::vector<double> wallMs;
        for (int r = 0; r < repeats; ++r) {
            const long long t0 = NowUs();
            const int exit = RunQuietly(args, ports);
            // The time includes spawning and the CLI's start, and is kept even when the run
            // failed.
            wallMs.push_back(static_cast<double>(NowUs() - t0) / 1000.0);
            if (exit != 0) {
                std::fprintf(stderr, "velotune-link-perf: the download to %d ports failed (exit %d)\n", count, exit);
                status = 1;
            }
        }
        const double median = Percentile(wallMs, 0.5);
        // kCounts starts at 1, so oneMs is set before counts 2 and 4 divide by it; a zero one-port
        // median prints a ratio of 0.
        if (count == 1) oneMs = median;
        std::printf("download to %d %s: median %.1f ms of %d runs (min %.1f, max %.1f) = %.3f x one port\n", count,
                    count == 1 ? "port" : "ports at once", median, repeats, Percentile(wallMs, 0.0),
                    Percentile(wallMs, 1.0), oneMs > 0 ? median / oneMs : 0.0);
    }
    std::error_code ec;
    fs::remove(preset, ec);
    return status;
}

}  // namespace velotune::perf
