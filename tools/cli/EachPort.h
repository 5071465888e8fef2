#pragma once
// One command on several processors at once. Each port gets a thread, a
// port system, a store and a link of its own, so that N processors take
// about the time of one: the time goes into the line's pauses, not the CPU.
//
// Thread contract: RunOnEachPort is called from main() and returns once
// every port's thread has ended. The job and its progress callback run on
// the port's thread.

#include <functional>
#include <string>
#include <vector>

#include "engine/Link.h"
#include "ports/SystemPorts.h"
#include "model/ParameterStore.h"

namespace velotune::cli {

// What one port's job came to: a text for the user (one line, or a first
// line with more below it) and whether the port did all it should.
struct JobResult {
    bool ok = false;
    std::string text;
};

using PortProgress = std::function<void(int done, int total)>;
// Runs on a connected link; the caller disconnects afterwards.
using PortJob = std::function<JobResult(engine::Link& link, const PortProgress& progress)>;

struct EachPortOutcome {
    // One line per port in the order asked for, "COM2 /dev/ttyUSB0: done",
    // the further lines of a result indented below its port's line.
    std::string lines;
    int failed = 0;  // ports that did not connect or whose job was not ok
};

// Connects to each of `numbers` (that port only), runs `job` there and
// disconnects. Each link's stored modes start as `bank`. A port that does
// not connect reads "not answering", or what Connect found there ("in use by
// minicom (PID 1234)"). While stderr is a terminal, one progress line there
// shows every port ("download COM2 83/166  COM3 80/166").
EachPortOutcome RunOnEachPort(const ports::SystemPorts& ports, const std::vector<int>& numbers,
                              const ModeBankValues& bank, const char* label, const PortJob& job);

}  // namespace velotune::cli
