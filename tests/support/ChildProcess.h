#pragma once
// A helper program started as a child of a test or a measuring program, its
// standard streams sent where the caller says. The caller ends it by the PID
// returned and reaps it.

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

extern char** environ;

namespace velotune::testing {

struct ChildStreams {
    std::string in;          // a file for standard input; "" keeps ours
    std::string out;         // a file for standard output (created); "" keeps ours
    bool errorsToOut = false;  // standard error into the same file
    bool appendOut = false;    // add to the file rather than start it afresh
};

// Starts args[0] with `args`; -1 when it could not be started.
inline pid_t SpawnChild(std::vector<std::string> args, const ChildStreams& streams = {}) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!streams.in.empty()) posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
    if (!streams.out.empty()) {
        const int mode = O_WRONLY | O_CREAT | (streams.appendOut ? O_APPEND : O_TRUNC);
        posix_spawn_file_actions_addopen(&actions, 1, streams.out.c_str(), mode, 0644);
        if (streams.errorsToOut) posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace velotune::testing
