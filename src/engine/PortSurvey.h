#pragma once
// What the window's port list shows of every port, found on a thread of the
// survey's own so that the window never waits: first each port's state as a
// probe finds it ("free", "in use by minicom (PID 1234)", "no permission"),
// then, when asked, whether a processor answers on each free port (a
// handshake as Connect sends it: "answers" or "not answering").
//
// Thread contract. Construct and destroy on one thread (the window's). The
// report and done callbacks run on the survey's thread: they must return
// quickly and must not touch the survey (the window posts an event to
// itself). The destructor stops the survey at its next step (a handshake
// ends within its poll) and joins the thread; no callback runs after it.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ports/SystemPorts.h"

namespace velotune::engine {

class PortSurvey {
public:
    using Report = std::function<void(int port, const std::string& text)>;
    using Done = std::function<void()>;

    static constexpr const char* kAnswers = "answers";
    static constexpr const char* kNotAnswering = "not answering";

    // `ports` is copied: the survey opens ports through a port system of its
    // own. `leaveAlone` is a port it must not open (the one the window is
    // connected on), or -1. `askProcessors`: handshake on each free port
    // after the states are in.
    PortSurvey(const ports::SystemPorts& ports, int leaveAlone, bool askProcessors, Report report, Done done);
    ~PortSurvey();
    PortSurvey(const PortSurvey&) = delete;
    PortSurvey& operator=(const PortSurvey&) = delete;

private:
    struct Work;
    std::unique_ptr<Work> work_;
    std::jthread thread_;  // last: starts after, and stops before, the rest
};

}  // namespace velotune::engine
