#pragma once
// A private PipeWire server with its session manager for a test: pipewire
// and wireplumber started as children of the test on a temporary
// XDG_RUNTIME_DIR, with the configuration of scripts/private-audio (no
// session bus, no sound card), ready once WirePlumber has made the default
// metadata; stopped by their PIDs (our own children, so the PIDs cannot
// have been reused) and reaped. The test's environment points at the server
// while it runs, so that every program the test starts uses it.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace velotune::testing {

// The output of a shell command ("" when it cannot run).
inline std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

class PrivateAudio {
public:
    PrivateAudio() {
        char folder[] = "/tmp/velotune-audio-test-XXXXXX";
        if (!mkdtemp(folder)) return;
        dir_ = folder;
        std::filesystem::create_directories(dir_ + "/runtime");
        std::filesystem::permissions(dir_ + "/runtime", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (dir_ + "/runtime").c_str(), 1);
        setenv("PIPEWIRE_RUNTIME_DIR", (dir_ + "/runtime").c_str(), 1);
        setenv("XDG_CONFIG_HOME", VELOTUNE_PRIVATE_AUDIO_CONFIG, 1);
        setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        unsetenv("PIPEWIRE_REMOTE");
        unsetenv("PULSE_SERVER");
        unsetenv("DISPLAY");
        pipewire_ = testing::SpawnChild({"/usr/bin/pipewire"}, {"", dir_ + "/pipewire.log", true});
        if (!waitFor([this] { return std::filesystem::exists(dir_ + "/runtime/pipewire-0"); })) return;
        wireplumber_ = testing::SpawnChild({"/usr/bin/wireplumber"}, {"", dir_ + "/wireplumber.log", true});
        ready_ = waitFor([] {
            return CommandOutput("timeout 2 pw-metadata -n default 2>/dev/null").find("Found \"default\" metadata") !=
                   std::string::npos;
        });
    }
    ~PrivateAudio() {
        stop(wireplumber_);
        stop(pipewire_);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    PrivateAudio(const PrivateAudio&) = delete;
    PrivateAudio& operator=(const PrivateAudio&) = delete;

    bool ready() const { return ready_; }
    const std::string& dir() const { return dir_; }
    // The servers' logs, for a failure message.
    std::string logs() const {
        return CommandOutput("tail -n 30 " + dir_ + "/pipewire.log " + dir_ + "/wireplumber.log 2>&1");
    }

private:
    template <class Done>
    static bool waitFor(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    static void stop(pid_t& pid) {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }

    std::string dir_;
    pid_t pipewire_ = -1;
    pid_t wireplumber_ = -1;
    bool ready_ = false;
};

}  // namespace velotune::testing
