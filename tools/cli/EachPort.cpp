/*
 * Runs one job on several processor ports at once, one thread per port, and gathers what each port
 * came to into text lines in the order the ports were asked for. Each thread copies the port
 * system, builds its own store seeded with the mode bank, connects a link to its single port, runs
 * the job with a callback into the shared progress line, and disconnects. A port that does not
 * connect gets a failure text instead of a job result. Each thread writes only its own slot of the
 * results vector, and the slots are read only after every thread has been joined.
 */
#include "EachPort.h"

#include <thread>

#include "PortArgs.h"
#include "ProgressLine.h"

namespace velotune::cli {

namespace {

// Looks for the connect attempt made on this port: a NoAnswer attempt reads "not answering", and
// any other outcome uses OutcomeText. If no attempt names the port, NoDeviceText with an empty
// second argument gives the text.
std::string ConnectFailureText(const engine::ConnectResult& result, int port) {
    for (const engine::PortAttempt& a : result.attempts) {
        if (a.port != port) continue;
        return a.outcome == engine::PortAttempt::Outcome::NoAnswer ? "not answering" : OutcomeText(a);
    }
    return NoDeviceText(port, {});
}

// Adds two spaces after each newline so that the further lines sit under the port's line, then
// trims trailing spaces and newlines. For example, "a\nb\n" becomes "a\n  b\n  " and then "a\n
// b".
std::string Indented(const std::string& text) {
    std::string out;
    for (char ch : text) {
        out += ch;
        if (ch == '\n') out += "  ";
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    return out;
}

}  // namespace

EachPortOutcome RunOnEachPort(const ports::SystemPorts& ports, const std::vector<int>& numbers,
                              const ModeBankValues& bank, const char* label, const PortJob& job) {
    std::vector<JobResult> results(numbers.size());
    ProgressLine progress(label, numbers);
    {
        std::vector<std::jthread> threads;
        threads.reserve(numbers.size());
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            // Captures by reference except `i`, which is copied because the loop variable keeps
            // changing while the threads run.
            threads.emplace_back([&, i] {
                // A port system of its own: the threads share nothing but
                // the progress line.
                ports::SystemPorts own(ports);
                ParameterStore store;
                store.setBankValues(bank);
                engine::Link link(store, own);
                // Asks for this one port number only, so threads never try each other's ports.
                const engine::ConnectResult r = link.connect({}, numbers[i]);
                if (!r.connected) {
                    results[i] = {false, ConnectFailureText(r, numbers[i])};
                    return;
                }
                results[i] = job(link, [&progress, i](int done, int total) { progress.show(i, done, total); });
                // The link is disconnected here rather than inside the job, as the PortJob
                // contract requires.
                link.disconnect();
            });
        }
    }
    // Called after the join, so no thread can still draw on the line.
    progress.finish();

    EachPortOutcome outcome;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // A port with no known device path shows "-".
        const std::string path = ports.pathOf(numbers[i]);
        outcome.lines += ComName(numbers[i]) + " " + (path.empty() ? "-" : path) + ": " + Indented(results[i].text) + "\n";
        // Counts both failed connects and jobs that returned not ok.
        if (!results[i].ok) ++outcome.failed;
    }
    return outcome;
}

}  // namespace velotune::cli
